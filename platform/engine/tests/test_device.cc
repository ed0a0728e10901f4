// A device over the test graphics driver: enabling, documents and pages,
// banding at the driver's origins, the guard against a driver that makes no
// progress, brush realization, and calls the driver refuses being broken
// into simpler ones. Every page must equal the same drawing done by the
// engine into one plain bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "test_util.h"
#include "testdrv.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

using namespace winplat::engine;
using enginetest::Bitmap;

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const LONG W = 200, H = 170;

// The test driver's folder appears as the driver folder of a fresh sandbox;
// the driver is named by its Windows path there, as the spooler names it.
struct DriverSandbox {
    winplat::test::ScopedSandbox box{std::filesystem::path(ENGINE_TESTDRV).parent_path().string()};
    std::u16string path = winplat::test::DriverFolderPath() + u"\\" +
                          std::filesystem::path(ENGINE_TESTDRV).stem().u16string() + u".DLL";
};

// Keeps the driver library loaded so its configuration and counters persist
// while the engine opens and closes devices over it.
struct Driver : DriverSandbox {
    HMODULE h = LoadLibraryW(reinterpret_cast<LPCWSTR>(path.c_str()));
    template <typename F>
    F Bind(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(h, name));
    }
    void Configure(const TestDrvConfig& c) { Bind<PFN_TestDrvConfigure>("TestDrvConfigure")(&c); }
    const TestDrvStats& Stats() { return *Bind<PFN_TestDrvStats>("TestDrvStatsGet")(); }
    std::vector<ULONG> Page() {
        LONG w = 0, hh = 0;
        const ULONG* p = Bind<PFN_TestDrvPage>("TestDrvPage")(&w, &hh);
        return std::vector<ULONG>(p, p + static_cast<size_t>(w) * hh);
    }
    ~Driver() {
        if (h) FreeLibrary(h);
    }
};

// What one page draws, made once and used both by the device and by the
// reference drawing.
struct Content {
    Bitmap image{30, 20, BMF_24BPP};
    BRUSHOBJ* solid = winplat::engine::CreateSolidBrush(0x00C000);
    BRUSHOBJ* hatch = winplat::engine::CreateHatchBrush(HS_DIAGCROSS, 0x800000, 0xFFFF80);
    BRUSHOBJ* red = winplat::engine::CreateSolidBrush(0xFF0000);
    BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0);
    BRUSHOBJ* blue = winplat::engine::CreateSolidBrush(0x0000FF);
    FONTOBJ* font = winplat::engine::CreateFont(kFont, 0, 28, 0, nullptr);
    PATHOBJ* star = EngCreatePath();
    PATHOBJ* zigzag = EngCreatePath();
    Region region{{0, 0, 100, 60}, {120, 30, 200, 120}, {20, 100, 60, 165}};
    std::vector<TRIVERTEX> tri{
        {10, 120, 0xFF00, 0, 0, 0}, {90, 110, 0, 0xFF00, 0, 0}, {40, 168, 0, 0, 0xFF00, 0}};
    std::vector<ULONG> mesh{0, 1, 2};
    LINEATTRS wide{};

    Content() {
        for (LONG y = 0; y < 20; ++y)
            for (LONG x = 0; x < 30; ++x)
                image.Set(x, y, (x * 8) | ((y * 12) << 8) | ((x == y) ? 0xFF0000 : 0));
        PATHOBJ_bMoveTo(star, POINTFIX{100 * 16, 20 * 16});
        for (int k = 1; k <= 4; ++k) {
            double a = -M_PI / 2 + k * 4 * M_PI / 5;
            POINTFIX p{static_cast<FIX>(std::lround((100 + 70 * std::cos(a)) * 16)),
                       static_cast<FIX>(std::lround((90 + 70 * std::sin(a)) * 16))};
            PATHOBJ_bPolyLineTo(star, &p, 1);
        }
        PATHOBJ_bCloseFigure(star);
        PATHOBJ_bMoveTo(zigzag, POINTFIX{15 * 16, 15 * 16});
        POINTFIX z[3] = {{60 * 16, 75 * 16}, {110 * 16, 35 * 16}, {180 * 16, 150 * 16}};
        PATHOBJ_bPolyLineTo(zigzag, z, 3);
        wide.fl = LA_GEOMETRIC;
        wide.iJoin = JOIN_MITER;
        wide.iEndCap = ENDCAP_SQUARE;
        wide.elWidth.e = 7;
        wide.eMiterLimit = 4;
    }
    ~Content() {
        for (BRUSHOBJ* b : {solid, hatch, red, black, blue}) DeleteBrush(b);
        winplat::engine::DeleteFont(font);
        EngDeletePath(star);
        EngDeletePath(zigzag);
    }

    void OnDevice(Device& d) {
        POINTL zero{0, 0};
        ASSERT_TRUE(d.BitBlt(nullptr, nullptr, &region, nullptr, RECTL{10, 10, 190, 160}, zero,
                             zero, solid, zero, 0xF0F0));
        ASSERT_TRUE(d.BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{0, 50, 200, 70}, zero, zero,
                             hatch, POINTL{3, 2}, 0xF0F0));
        ASSERT_TRUE(d.FillPath(star, &region, blue, zero, R2_XORPEN, FP_WINDINGMODE));
        ASSERT_TRUE(d.BitBlt(image.h, nullptr, nullptr, nullptr, RECTL{150, 5, 180, 25}, zero, zero,
                             nullptr, zero, 0xCCCC));
        ASSERT_TRUE(d.BitBlt(image.h, nullptr, nullptr, nullptr, RECTL{150, 125, 180, 145},
                             POINTL{0, 0}, zero, nullptr, zero, 0x6666));
        ASSERT_TRUE(d.StrokePath(zigzag, nullptr, nullptr, red, zero, wide, R2_COPYPEN));
        ASSERT_TRUE(d.LineTo(nullptr, black, 0, 0, 199, 169, R2_COPYPEN));
        ASSERT_TRUE(d.TextOut(font, u"Banded text", POINTL{20, 100}, nullptr, black, nullptr,
                              nullptr, R2_COPYPEN));
        ASSERT_TRUE(d.GradientFill(nullptr, nullptr, tri, mesh, GRADIENT_FILL_TRIANGLE));
        ASSERT_TRUE(d.StretchBlt(image.h, nullptr, nullptr, nullptr, RECTL{100, 140, 190, 168},
                                 RECTL{0, 0, 30, 20}, zero, COLORONCOLOR));
        ASSERT_TRUE(d.TransparentBlt(image.h, nullptr, nullptr, RECTL{60, 20, 90, 40},
                                     RECTL{0, 0, 30, 20}, image.Get(0, 0)));
    }

    void OnBitmap(SURFOBJ* so) {
        POINTL zero{0, 0};
        RECTL all{0, 0, W, H};
        CLIPOBJ* co = winplat::engine::CreateClip(&region, all);
        CLIPOBJ* trivial = winplat::engine::CreateClip(nullptr, all);
        RECTL r1{10, 10, 190, 160}, r2{0, 50, 200, 70}, r3{150, 5, 180, 25}, r4{150, 125, 180, 145};
        POINTL org{3, 2};
        ASSERT_TRUE(EngBitBlt(so, nullptr, nullptr, co, nullptr, &r1, nullptr, nullptr, solid,
                              &zero, 0xF0F0));
        ASSERT_TRUE(EngBitBlt(so, nullptr, nullptr, trivial, nullptr, &r2, nullptr, nullptr, hatch,
                              &org, 0xF0F0));
        ASSERT_TRUE(EngFillPath(so, star, co, blue, &zero, R2_XORPEN, FP_WINDINGMODE));
        ASSERT_TRUE(EngBitBlt(so, image.so, nullptr, trivial, nullptr, &r3, &zero, nullptr, nullptr,
                              &zero, 0xCCCC));
        ASSERT_TRUE(EngBitBlt(so, image.so, nullptr, trivial, nullptr, &r4, &zero, nullptr, nullptr,
                              &zero, 0x6666));
        ASSERT_TRUE(EngStrokePath(so, zigzag, trivial, nullptr, red, &zero, &wide, R2_COPYPEN));
        ASSERT_TRUE(EngLineTo(so, trivial, black, 0, 0, 199, 169, nullptr, R2_COPYPEN));
        STROBJ* str = CreateString(font, u"Banded text", POINTL{20, 100}, nullptr);
        ASSERT_TRUE(EngTextOut(so, str, font, trivial, nullptr, nullptr, black, nullptr, &zero,
                               R2_COPYPEN));
        DeleteString(str);
        std::vector<TRIVERTEX> v = tri;
        ASSERT_TRUE(EngGradientFill(so, trivial, nullptr, v.data(), 3, mesh.data(), 1, nullptr,
                                    nullptr, GRADIENT_FILL_TRIANGLE));
        RECTL sd{100, 140, 190, 168}, ss{0, 0, 30, 20}, td{60, 20, 90, 40};
        ASSERT_TRUE(EngStretchBlt(so, image.so, nullptr, trivial, nullptr, nullptr, &zero, &sd, &ss,
                                  nullptr, COLORONCOLOR));
        ASSERT_TRUE(
            EngTransparentBlt(so, image.so, trivial, nullptr, &td, &ss, image.Get(0, 0), 0));
        DeleteClip(co);
        DeleteClip(trivial);
    }
};

std::vector<ULONG> Reference(Content& c) {
    Bitmap b(W, H, BMF_24BPP);
    std::memset(b.so->pvBits, 0xFF, b.so->cjBits);
    c.OnBitmap(b.so);
    std::vector<ULONG> out;
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x) out.push_back(b.Get(x, y));
    return out;
}

int Differences(const std::vector<ULONG>& a, const std::vector<ULONG>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TestDrvConfig Banded() {
    return TestDrvConfig{
        0, W, H, 40, 5, HOOK_BITBLT | HOOK_FILLPATH | HOOK_STROKEPATH | HOOK_TEXTOUT, 0, 0};
}

TestDrvConfig Vector() {
    return TestDrvConfig{1,
                         W,
                         H,
                         0,
                         0,
                         HOOK_BITBLT | HOOK_COPYBITS | HOOK_FILLPATH | HOOK_STROKEPATH |
                             HOOK_TEXTOUT | HOOK_LINETO | HOOK_GRADIENTFILL | HOOK_STRETCHBLT,
                         0,
                         0};
}

}  // namespace

TEST(Device, BandedPageEqualsThePageDrawnInOneSurface) {
    Driver drv;
    ASSERT_NE(drv.h, nullptr);
    Content c;
    std::vector<ULONG> ref = Reference(c);
    struct Case {
        const char* name;
        LONG bandHeight, overlap;
        ULONG bands;
    } cases[] = {{"overlapping bands", 40, 5, 5}, {"one band", H, 0, 1}, {"thin bands", 8, 0, 22}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestDrvConfig cfg = Banded();
        cfg.bandHeight = k.bandHeight;
        cfg.overlap = k.overlap;
        drv.Configure(cfg);
        ULONG realizedBefore = BrushRealizeCount(c.hatch);
        std::string err;
        auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, &err);
        ASSERT_NE(dev, nullptr) << err;
        EXPECT_TRUE(dev->banding());
        EXPECT_EQ(dev->gdiInfo().ulHorzRes, static_cast<ULONG>(W));
        ASSERT_TRUE(dev->StartDoc(u"Document", 42));
        ASSERT_TRUE(dev->StartPage());
        c.OnDevice(*dev);
        ASSERT_TRUE(dev->EndPage());
        EXPECT_EQ(dev->bandsLastPage(), k.bands);
        ASSERT_TRUE(dev->EndDoc(false));
        EXPECT_EQ(drv.Stats().nextBand, static_cast<int>(k.bands));
        EXPECT_EQ(drv.Stats().startBanding, 1);
        EXPECT_GT(drv.Stats().fillPath, 0);  // refused by the driver and drawn by the engine
        EXPECT_EQ(Differences(drv.Page(), ref), 0);
        // The hatch brush is realized once for all bands.
        EXPECT_EQ(BrushRealizeCount(c.hatch), realizedBefore + 1);
        EXPECT_EQ(drv.Stats().realizeBrush, 1);
        dev.reset();
        EXPECT_EQ(drv.Stats().disablePdev, 1);
        EXPECT_EQ(drv.Stats().disableDriver, 1);
    }
}

TEST(Device, RefusedCallsAreBrokenIntoSimplerCallsOfTheDriver) {
    Driver drv;
    Content c;
    std::vector<ULONG> ref = Reference(c);
    drv.Configure(Vector());
    auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(dev->banding());
    EXPECT_EQ(dev->surface()->iType, STYPE_DEVICE);
    ASSERT_TRUE(dev->StartDoc(u"Vector", 7));
    ASSERT_TRUE(dev->StartPage());
    c.OnDevice(*dev);
    ASSERT_TRUE(dev->EndPage());
    ASSERT_TRUE(dev->EndDoc(false));
    const TestDrvStats& s = drv.Stats();
    EXPECT_EQ(s.lastJobId, 7u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s.lastDocName)), u"Vector");
    // Fills, strokes, lines, text and gradients were refused. Fills, strokes
    // and lines came back as brush blits clipped to what they cover (a
    // driver need not honour a mask for a brush), the rest as masked blits.
    EXPECT_EQ(s.fillPath, 1);
    EXPECT_GE(s.strokePath, 2);
    EXPECT_EQ(s.lineTo, 1);
    EXPECT_EQ(s.textOut, 1);
    EXPECT_EQ(s.gradientFill, 1);
    EXPECT_EQ(s.stretchBlt, 1);
    EXPECT_GE(s.bitBltBrushInRegion, 3);
    EXPECT_GE(s.bitBltWithMask, 3);
    EXPECT_EQ(Differences(drv.Page(), ref), 0);
}

TEST(Device, DriverThatMakesNoProgressEndsThePage) {
    Driver drv;
    TestDrvConfig cfg = Banded();
    cfg.stuck = 1;
    drv.Configure(cfg);
    auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->StartDoc(u"Stuck", 1));
    ASSERT_TRUE(dev->StartPage());
    BRUSHOBJ* b = winplat::engine::CreateSolidBrush(0);
    ASSERT_TRUE(dev->BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{0, 0, 10, 10}, POINTL{},
                            POINTL{}, b, POINTL{}, 0xF0F0));
    EXPECT_FALSE(dev->EndPage());
    EXPECT_EQ(dev->bandsLastPage(), 1u);
    EXPECT_EQ(drv.Stats().sendPage, 1);
    EXPECT_TRUE(dev->EndDoc(true));
    DeleteBrush(b);

    // The band limit stops a driver that wanders without repeating itself.
    drv.Configure(Banded());
    DeviceOptions few;
    few.maxBands = 2;
    auto dev2 = Device::Open(drv.path, nullptr, few, nullptr);
    ASSERT_TRUE(dev2->StartPage());
    EXPECT_FALSE(dev2->EndPage());
    EXPECT_EQ(dev2->bandsLastPage(), 2u);
}

TEST(Device, LoadResetAndFontLifetime) {
    Driver drv;
    drv.Configure(Banded());
    FONTOBJ* font = winplat::engine::CreateFont(kFont, 0, 20, 0, nullptr);
    BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0);
    {
        auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(drv.Stats().queryInfo, 1);
        EXPECT_NE(drv.Stats().module, nullptr);
        ASSERT_TRUE(dev->StartDoc(u"Reset", 3));
        ASSERT_TRUE(dev->StartPage());
        ASSERT_TRUE(
            dev->TextOut(font, u"x", POINTL{10, 30}, nullptr, black, nullptr, nullptr, R2_COPYPEN));
        ASSERT_TRUE(dev->EndPage());
        EXPECT_EQ(drv.Stats().getGlyphMode, 1);
        // A reset between pages: a second context takes over, the first is disabled.
        DHPDEV before = dev->dhpdev();
        ASSERT_TRUE(dev->Reset(nullptr));
        EXPECT_EQ(drv.Stats().resetPdev, 1);
        EXPECT_EQ(drv.Stats().enablePdev, 2);
        EXPECT_EQ(drv.Stats().disablePdev, 1);
        EXPECT_EQ(drv.Stats().enableSurface, 2);
        EXPECT_NE(dev->dhpdev(), nullptr);
        (void)before;
        ASSERT_TRUE(dev->StartPage());
        ASSERT_TRUE(
            dev->TextOut(font, u"y", POINTL{10, 30}, nullptr, black, nullptr, nullptr, R2_COPYPEN));
        ASSERT_TRUE(dev->EndPage());
        ASSERT_TRUE(dev->EndDoc(false));
        EXPECT_EQ(drv.Stats().destroyFont, 0);
        winplat::engine::DeleteFont(font);  // the driver hears of it once
        EXPECT_EQ(drv.Stats().destroyFont, 1);
    }
    EXPECT_EQ(drv.Stats().destroyFont, 1);
    // The module stays loaded while the test holds it: the engine's load and
    // free only count, DllMain is not run again.
    EXPECT_EQ(drv.Stats().dllAttach, 0);
    EXPECT_EQ(drv.Stats().dllDetach, 0);
    // A font still alive when the device goes is destroyed with it.
    FONTOBJ* kept = winplat::engine::CreateFont(kFont, 0, 20, 0, nullptr);
    {
        auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
        ASSERT_TRUE(
            dev->TextOut(kept, u"z", POINTL{10, 30}, nullptr, black, nullptr, nullptr, R2_COPYPEN));
    }
    EXPECT_EQ(drv.Stats().destroyFont, 2);
    winplat::engine::DeleteFont(kept);
    EXPECT_EQ(drv.Stats().destroyFont, 2);
    DeleteBrush(black);
}

TEST(Device, AbortNameEscapeAndOpenFailures) {
    Driver drv;
    drv.Configure(Banded());
    auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->Escape(1, 0, nullptr, 0, nullptr), 1u);
    dev->SetAbort(true);
    EXPECT_EQ(dev->Escape(1, 0, nullptr, 0, nullptr), 2u);
    WCHAR name[300] = {};
    ASSERT_GT(dev->Escape(2, 0, nullptr, sizeof(name), name), 0u);
    std::u16string n(reinterpret_cast<const char16_t*>(name));
    EXPECT_NE(n.find(u"engine_testdrv"), std::u16string::npos);
    EXPECT_NE(dev->function(INDEX_DrvBitBlt), nullptr);
    EXPECT_EQ(dev->function(INDEX_DrvPlgBlt), nullptr);
    EXPECT_EQ(dev->hooks() & HOOK_TEXTOUT, static_cast<FLONG>(HOOK_TEXTOUT));
    EXPECT_EQ(dev->surface()->dhpdev, dev->dhpdev());

    std::string err;
    EXPECT_EQ(Device::Open(u"C:\\nonexistent\\driver.dll", nullptr, DeviceOptions{}, &err),
              nullptr);
    EXPECT_FALSE(err.empty());
    DeviceOptions old;
    old.engineVersion = 0x10000;  // the driver refuses engines older than it needs
    EXPECT_EQ(Device::Open(drv.path, nullptr, old, &err), nullptr);
    EXPECT_EQ(err, "DrvEnableDriver failed");
}

TEST(Device, DriverIsAModuleOfTheKernelLoader) {
    DriverSandbox sb;
    std::u16string file = std::filesystem::path(ENGINE_TESTDRV).stem().u16string() + u".DLL";
    LPCWSTR name = reinterpret_cast<LPCWSTR>(file.c_str());
    std::string err;
    {
        auto dev = Device::Open(sb.path, nullptr, DeviceOptions{}, &err);
        ASSERT_NE(dev, nullptr) << err;
        HMODULE m = GetModuleHandleW(name);
        ASSERT_NE(m, nullptr);
        auto stats = reinterpret_cast<PFN_TestDrvStats>(GetProcAddress(m, "TestDrvStatsGet"));
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats()->dllAttach, 1);
        EXPECT_EQ(stats()->module, reinterpret_cast<HINSTANCE>(m));
        // DllMain's handle names the driver's Windows path, from which it finds its folder.
        std::u16string seen(reinterpret_cast<const char16_t*>(stats()->modulePath),
                            stats()->modulePathLength);
        EXPECT_EQ(winplat::test::HostPathOf(seen), winplat::test::HostPathOf(sb.path));
        EXPECT_EQ(seen.rfind(winplat::test::DriverFolderPath() + u"\\", 0), 0u);
        // A second device shares the module.
        auto dev2 = Device::Open(sb.path, nullptr, DeviceOptions{}, &err);
        ASSERT_NE(dev2, nullptr) << err;
        EXPECT_EQ(stats()->dllAttach, 1);
    }
    // The last device frees the module.
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(name), nullptr);

    // A driver the loader cannot find: the device is not opened and the loader's error is kept.
    winplat::test::HideModule(std::filesystem::path(ENGINE_TESTDRV).stem().string() + ".DLL");
    SetLastError(0);
    EXPECT_EQ(Device::Open(sb.path, nullptr, DeviceOptions{}, &err), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(err.find("126"), std::string::npos) << err;
}

// Colours on the 1-bit band of a device that asks the engine to dither them:
// every grey level in a square of 8 x 8 pixels (one 8-pixel cell, four 4-pixel
// or sixteen 2-pixel cells), drawn as brush blits through thin overlapping
// bands; then two fills of one grey side by side across a band edge, and a
// gradient of that grey alone, which must continue the same screen.
TEST(Device, ColoursOnADitheringOneBitBandAreHalftonedInTheDevicesCell) {
    Driver drv;
    ASSERT_NE(drv.h, nullptr);
    auto setDither = drv.Bind<PFN_TestDrvSetDither>("TestDrvSetDither");
    struct Case {
        const char* name;
        int mode;
        ULONG pattern;
        LONG side;  // of the cell; 0: not dithered
    } cases[] = {
        {"8 x 8 cell realised as a dither request", kTestDrvDitherOnRealize, HT_PATSIZE_8x8_M, 8},
        {"4 x 4 cell realised as a dither request", kTestDrvDitherOnRealize, HT_PATSIZE_4x4_M, 4},
        {"2 x 2 cell realised as a dither request", kTestDrvDitherOnRealize, HT_PATSIZE_2x2_M, 2},
        {"8 x 8 cell the driver leaves to the engine", kTestDrvDitherByEngine, HT_PATSIZE_8x8_M, 8},
        {"a device that asks for no dithering", kTestDrvNoDither, HT_PATSIZE_8x8_M, 0},
        {"a dither size past any real one: the engine does not ask", kTestDrvDitherOversized,
         HT_PATSIZE_8x8_M, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setDither(k.mode, k.pattern, 0);
        TestDrvConfig cfg = Banded();
        cfg.bandHeight = 24;
        cfg.overlap = 3;
        drv.Configure(cfg);
        auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->surface()->iBitmapFormat, static_cast<ULONG>(BMF_1BPP));
        std::vector<BRUSHOBJ*> brushes;
        // The brush GDI makes: the device's, else the colour's lightness.
        auto brushOf = [&](ULONG rgb, bool text) {
            BRUSHOBJ* b = CreateDeviceColorBrush(dev.get(), rgb, 0, 1, text);
            if (!b) b = winplat::engine::CreateSolidBrush((rgb & 0xFF) >= 128 ? 1u : 0u);
            brushes.push_back(b);
            return b;
        };
        ASSERT_TRUE(dev->StartDoc(u"Halftone", 1));
        ASSERT_TRUE(dev->StartPage());
        const POINTL zero{0, 0};
        for (ULONG v = 0; v < 256; ++v) {
            const LONG x = static_cast<LONG>(v % 16) * 8, y = static_cast<LONG>(v / 16) * 8;
            ASSERT_TRUE(dev->BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{x, y, x + 8, y + 8},
                                    zero, zero, brushOf(v * 0x010101, false), zero, 0xF0F0));
        }
        // The bands start every 21 rows: these fills cross two band edges.
        BRUSHOBJ* grey = brushOf(0x6A6A6A, false);
        ASSERT_TRUE(dev->BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{0, 130, 70, 170}, zero,
                                zero, grey, zero, 0xF0F0));
        ASSERT_TRUE(dev->BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{70, 130, 140, 170}, zero,
                                zero, grey, zero, 0xF0F0));
        std::vector<TRIVERTEX> flat{{140, 130, 0x6A00, 0x6A00, 0x6A00, 0},
                                    {200, 170, 0x6A00, 0x6A00, 0x6A00, 0}};
        ASSERT_TRUE(dev->GradientFill(nullptr, nullptr, flat, {0, 1}, GRADIENT_FILL_RECT_H));
        // Text takes a dithered brush only from a device that draws such text.
        EXPECT_EQ(CreateDeviceColorBrush(dev.get(), 0x6A6A6A, 0, 1, true), nullptr);
        ASSERT_TRUE(dev->EndPage());
        ASSERT_TRUE(dev->EndDoc(false));
        const std::vector<ULONG> page = drv.Page();
        auto white = [&](LONG x, LONG y) { return page[static_cast<size_t>(y) * W + x] != 0; };
        LONG last = -1;
        for (LONG v = 0; v < 256; ++v) {
            SCOPED_TRACE("grey " + std::to_string(v));
            const LONG x0 = (v % 16) * 8, y0 = (v / 16) * 8;
            LONG whites = 0;
            for (LONG y = y0; y < y0 + 8; ++y)
                for (LONG x = x0; x < x0 + 8; ++x) whites += white(x, y);
            if (v == 0) {
                EXPECT_EQ(whites, 0) << "black stays solid";
            }
            if (v == 255) {
                EXPECT_EQ(whites, 64) << "white stays paper";
            }
            if (k.side == 0) {
                EXPECT_EQ(whites, v >= 128 ? 64 : 0) << "by lightness, as before";
                continue;
            }
            // Every cell of the square alike, lighter never darker.
            for (LONG y = y0; y < y0 + 8; ++y)
                for (LONG x = x0; x < x0 + 8 - k.side; ++x)
                    ASSERT_EQ(white(x, y), white(x + k.side, y)) << x << "," << y;
            EXPECT_GE(whites, last);
            if (v > 0 && v < 255) {
                EXPECT_TRUE(whites > 0 && whites < 64);
            }
            last = whites;
        }
        if (k.side) {
            // One screen over both fills, the band edges and the gradient.
            LONG whites = 0;
            for (LONG y = 130; y < 170; ++y)
                for (LONG x = 0; x < 200; ++x) {
                    whites += white(x, y);
                    if (x + k.side < 200) {
                        ASSERT_EQ(white(x, y), white(x + k.side, y)) << x << "," << y;
                    }
                    if (y + k.side < 170) {
                        ASSERT_EQ(white(x, y), white(x, y + k.side)) << x << "," << y;
                    }
                }
            EXPECT_NEAR(whites / (200.0 * 40), 0x6A / 255.0, 0.5 / (k.side * k.side) + 1e-9);
        }
        const TestDrvStats& s = drv.Stats();
        if (k.mode == kTestDrvDitherOnRealize) {
            EXPECT_EQ(s.lastHatch, RB_DITHERCOLOR | 0x6A6A6A);
            EXPECT_EQ(s.ditherColor, 0);
        } else if (k.mode == kTestDrvDitherByEngine) {
            EXPECT_EQ(s.ditherColor, 255);  // every grey but black and white, and the fills' grey
            EXPECT_EQ(s.lastHatch, 0xFFFFFFFFu) << "an engine halftone is a plain pattern";
        } else if (k.mode == kTestDrvDitherOversized) {
            EXPECT_EQ(s.ditherColor, 0) << "its answer would not fit a buffer of that size";
        }
        dev.reset();
        for (BRUSHOBJ* b : brushes) DeleteBrush(b);
    }
    // With brushed text the foreground is halftoned too.
    setDither(kTestDrvDitherOnRealize, HT_PATSIZE_8x8_M, 1);
    drv.Configure(Banded());
    auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
    ASSERT_NE(dev, nullptr);
    BRUSHOBJ* text = CreateDeviceColorBrush(dev.get(), 0x6A6A6A, 0, 1, true);
    EXPECT_NE(text, nullptr);
    EXPECT_EQ(CreateDeviceColorBrush(dev.get(), 0, 0, 1, true), nullptr) << "black stays solid";
    DeleteBrush(text);
    dev.reset();
    setDither(0, 0, 0);
}

// The device's gamma lifts the coverage of a grey by its inverse: 50 % grey
// (level 128) on an 8 x 8 cell, and black and white kept whatever the gamma.
TEST(Device, HalftoneCellFollowsTheDeviceGamma) {
    struct Case {
        const char* name;
        LDECI4 gamma;
        size_t whites;  // of the 64 pixels at level 128
    } cases[] = {
        {"no gamma given: linear", 0, 32},
        {"gamma 1", 10000, 32},
        {"gamma 2", 20000, 45},   // 64 * sqrt(128 / 255)
        {"gamma 0.5", 5000, 16},  // 64 * (128 / 255)^2
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GDIINFO gi{};
        gi.ulHTPatternSize = HT_PATSIZE_8x8_M;
        gi.ciDevice.GreenGamma = k.gamma;
        std::vector<uint8_t> cell;
        ASSERT_EQ(HalftoneCell(gi, 0x808080, &cell), 8);
        EXPECT_EQ(static_cast<size_t>(std::count(cell.begin(), cell.end(), 1)), k.whites);
        ASSERT_EQ(HalftoneCell(gi, 0, &cell), 8);
        EXPECT_EQ(std::count(cell.begin(), cell.end(), 1), 0);
        ASSERT_EQ(HalftoneCell(gi, 0xFFFFFF, &cell), 8);
        EXPECT_EQ(std::count(cell.begin(), cell.end(), 1), 64);
    }
}

// Whether a pixel of an 8 x 8 hatch cell is a line pixel, as GDI draws hatches.
bool HatchOn(ULONG hatch, LONG x, LONG y) {
    switch (hatch) {
        case HS_HORIZONTAL:
            return y == 4;
        case HS_VERTICAL:
            return x == 4;
        case HS_FDIAGONAL:
            return x == y;
        case HS_BDIAGONAL:
            return x == 7 - y;
        case HS_CROSS:
            return x == 4 || y == 4;
        default:
            return x == y || x == 7 - y;
    }
}

// A hatch of a colour between black and white for a device that dithers
// colours: on every style and grey, the line pixels of the 32 x 32 tile
// carry the grey's share of white of a whole cell, laid along each line (no
// line left bare or solid while the grey is neither), the white background
// stays paper, and the driver realises it as that hatch; black and white
// hatches and a device that asks for no dithering keep the plain hatch.
TEST(Device, HatchLinesOfAGreyTakeTheGreysShareOfTheCell) {
    Driver drv;
    ASSERT_NE(drv.h, nullptr);
    auto setDither = drv.Bind<PFN_TestDrvSetDither>("TestDrvSetDither");
    setDither(kTestDrvDitherOnRealize, HT_PATSIZE_8x8_M, 0);
    drv.Configure(Banded());
    auto dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
    ASSERT_NE(dev, nullptr);
    GDIINFO gi{};
    gi.ulHTPatternSize = HT_PATSIZE_8x8_M;
    const ULONG greys[] = {0x202020, 0x404040, 0x808080, 0xC0C0C0, 0xE0E0E0};
    for (ULONG hatch = 0; hatch < HS_DDI_MAX; ++hatch)
        for (ULONG grey : greys) {
            SCOPED_TRACE("hatch " + std::to_string(hatch) + ", grey " +
                         std::to_string(grey & 0xFF));
            BRUSHOBJ* b = CreateDeviceHatchBrush(dev.get(), hatch, grey, 0xFFFFFF, 0, 1);
            ASSERT_NE(b, nullptr);
            Bitmap tile(32, 32, BMF_1BPP);
            RECTL all{0, 0, 32, 32};
            POINTL zero{0, 0};
            ASSERT_TRUE(EngBitBlt(tile.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr,
                                  nullptr, b, &zero, 0xF0F0));
            std::vector<uint8_t> cell;
            HalftoneCell(gi, grey, &cell);
            const long cellWhites = std::count(cell.begin(), cell.end(), 1);
            long line = 0, lineWhites = 0, background = 0;
            // Lines of the hatch's direction through the tile, each with its whites.
            std::map<LONG, std::pair<long, long>> lines;
            for (LONG y = 0; y < 32; ++y)
                for (LONG x = 0; x < 32; ++x) {
                    const bool on = HatchOn(hatch, x % 8, y % 8);
                    const bool white = tile.Get(x, y) != 0;
                    if (!on) {
                        background += !white;
                        continue;
                    }
                    ++line;
                    lineWhites += white;
                    if (hatch <= HS_BDIAGONAL) {
                        const LONG key = hatch == HS_HORIZONTAL  ? y
                                         : hatch == HS_VERTICAL  ? x
                                         : hatch == HS_FDIAGONAL ? ((x - y) % 32 + 32) % 32
                                                                 : (x + y) % 32;
                        lines[key].first += 1;
                        lines[key].second += white;
                    }
                }
            EXPECT_EQ(background, 0) << "the white background stays paper";
            EXPECT_EQ(lineWhites, (line * cellWhites * 2 + 64) / 128) << line << " line pixels";
            for (const auto& [key, count] : lines) {
                EXPECT_GT(count.first - count.second, 0) << "line " << key << " bare";
                EXPECT_GT(count.second, 0) << "line " << key << " solid";
            }
            // The driver is asked for the hatch itself.
            ASSERT_TRUE(dev->StartDoc(u"Hatch", 1));
            ASSERT_TRUE(dev->StartPage());
            ASSERT_TRUE(dev->BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{0, 0, 16, 16}, zero,
                                    zero, b, zero, 0xF0F0));
            ASSERT_TRUE(dev->EndPage());
            ASSERT_TRUE(dev->EndDoc(false));
            EXPECT_EQ(drv.Stats().lastHatch, hatch);
            DeleteBrush(b);
        }
    EXPECT_EQ(CreateDeviceHatchBrush(dev.get(), HS_CROSS, 0, 0xFFFFFF, 0, 1), nullptr)
        << "black over white is the plain hatch";
    EXPECT_EQ(CreateDeviceHatchBrush(dev.get(), HS_CROSS, 0xFFFFFF, 0, 0, 1), nullptr);
    dev.reset();
    setDither(kTestDrvNoDither, HT_PATSIZE_8x8_M, 0);
    drv.Configure(Banded());
    dev = Device::Open(drv.path, nullptr, DeviceOptions{}, nullptr);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(CreateDeviceHatchBrush(dev.get(), HS_CROSS, 0x808080, 0xFFFFFF, 0, 1), nullptr)
        << "no dithering: the plain hatch by lightness";
    dev.reset();
    setDither(0, 0, 0);
}
