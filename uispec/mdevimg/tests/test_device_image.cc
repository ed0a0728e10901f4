// The device picture library as the UI loads it: the picture it draws for
// each tray count and picture id, compared pixel for pixel with a composite
// the test makes from the bitmaps' own PNG sources; where the picture lands;
// the arguments it refuses; the layout it hands to the drawing; and the
// version records of both builds.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "uispec/mdevimg/device_image.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/windows.h"

namespace device_image_test {

namespace ui = winplat::test::ui;
using uispec::DeviceImageParams;
using winplat::test::ScopedSandbox;

constexpr uint32_t kUntouched = 0x00123456;  // what the target holds before a call
// Larger than the rectangles drawn in these tests, so a pixel written outside them shows up in the
// comparison.
constexpr int kTargetWidth = 300, kTargetHeight = 280;

std::string Source(const std::string& relative) {
    return std::string(DRV_SOURCE_DIR) + "/uispec/mdevimg/" + relative;
}

ui::Image Picture(int id) {
    ui::Image image;
    EXPECT_TRUE(ui::LoadPng(Source("pictures/b" + std::to_string(id) + ".png"), image)) << id;
    return image;
}

// A COLORREF keeps red in its lowest byte, the 32-bit target keeps blue there. Pure red, 0x0000FF,
// becomes 0xFF0000.
uint32_t ButtonFace() {
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Draws `source` centred on (cx, cy) of `into`, the colour of its pixel
// (keyX, keyY) left out.
void Put(ui::Image& into, const ui::Image& source, int cx, int cy, int keyX, int keyY) {
    const uint32_t key = source.At(keyX, keyY);
    // Halves are rounded down as the library does it; another rounding would shift pictures of odd
    // size by one pixel.
    const int x0 = cx - source.width / 2, y0 = cy - source.height / 2;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            const int tx = x0 + x, ty = y0 + y;
            // Pixels beyond the target are dropped, as GDI clips them.
            if (tx < 0 || ty < 0 || tx >= into.width || ty >= into.height) continue;
            if (source.At(x, y) != key)
                into.pixels[static_cast<size_t>(ty) * into.width + tx] = source.At(x, y);
        }
}

// What the library should draw into `rect` of the target for a printer
// picture (0: none): the button face, the panel without its surround, the
// printer without its green.
ui::Image Expected(const RECT& rect, int printer) {
    ui::Image image;
    image.width = kTargetWidth;
    image.height = kTargetHeight;
    image.pixels.assign(static_cast<size_t>(kTargetWidth) * kTargetHeight, kUntouched);
    // Here nothing is clipped: the rectangle must lie inside the target.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            image.pixels[static_cast<size_t>(y) * kTargetWidth + x] = ButtonFace();
    // The order is that of the library's layout: the printer has to cover the panel.
    Put(image, Picture(118), (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, 5, 5);
    if (printer)
        Put(image, Picture(printer), rect.left + (10 + 204) / 2, rect.top + (41 + 171) / 2, 0, 0);
    return image;
}

// A 32-bit memory DC holding kUntouched everywhere.
class Target {
  public:
    // The target is a DIB section, so the test can read the drawn pixels directly from memory.
    Target() {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = kTargetWidth;
        // A negative height puts the top row first, so pixel (x, y) is found at y * width + x.
        bmi.bmiHeader.biHeight = -kTargetHeight;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
        auto* px = static_cast<uint32_t*>(bits);
        std::fill(px, px + kTargetWidth * kTargetHeight, kUntouched);
    }
    ~Target() {
        // The bitmap leaves the DC before it is deleted. `bits` belongs to the bitmap and goes
        // with it.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // A copy, so later drawing does not change it. The fourth byte of a pixel carries no colour
    // and GDI may write anything there, so it is masked off before comparing.
    ui::Image Image() const {
        ui::Image image;
        image.width = kTargetWidth;
        image.height = kTargetHeight;
        const auto* px = static_cast<const uint32_t*>(bits);
        for (int i = 0; i < kTargetWidth * kTargetHeight; ++i)
            image.pixels.push_back(px[i] & 0xFFFFFF);
        return image;
    }

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
};

// "" when the two agree pixel for pixel, else where they first differ.
std::string FirstDifference(const ui::Image& got, const ui::Image& want) {
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (got.At(x, y) != want.At(x, y)) {
                // The first difference in row order is enough to find a shift or a wrong picture;
                // listing them all would bury it.
                char text[96];
                snprintf(text, sizeof text, "at (%d, %d): got %06X, want %06X", x, y, got.At(x, y),
                         want.At(x, y));
                return text;
            }
    return "";
}

// Goes through the built library and its export by name, as a client would, instead of calling the
// drawing code linked into the test.
class DeviceImage : public ::testing::Test {
  protected:
    void SetUp() override {
        module = LoadLibraryW(u"R4KTDIA6.DLL");
        ASSERT_NE(module, nullptr) << GetLastError();
        draw =
            reinterpret_cast<uispec::DrawDeviceImageFn>(GetProcAddress(module, "DrawDeviceImage"));
        ASSERT_NE(draw, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, so the module may still be null. It is freed
        // before the sandbox that holds the driver folder is destroyed.
        if (module) FreeLibrary(module);
    }
    ScopedSandbox sandbox{DRV_DRIVER_DIR};
    HMODULE module = nullptr;
    uispec::DrawDeviceImageFn draw = nullptr;
};

// Fills a whole record, though the layout reads just the standard trays, the tray count and the
// two picture ids.
DeviceImageParams Params(int standardTrays, int trayCount, int firstPicture, int secondPicture) {
    DeviceImageParams p{};
    p.reserved1 = 96;
    p.standardTrays = standardTrays;
    p.maxTrays = 2;
    p.trayCount = trayCount;
    // Steps through the record as an array of 32-bit numbers. This needs the fields between these
    // two to lie side by side and to have that type.
    for (int32_t* f = &p.largeCapacityTray; f <= &p.changePaperTray; ++f) *f = -1;
    p.pictureIds[0] = firstPicture;
    p.pictureIds[1] = secondPicture;
    return p;
}

// The last number of a case is the bitmap expected, 0 for a panel without a printer. In the last
// case the id is 65666, whose low 16 bits are 130: an id cut to 16 bits would draw picture 130.
// The call still returns TRUE there, because a picture left out is no failure.
TEST_F(DeviceImage, TheTrayCountAndThePictureIdsChooseThePrinter) {
    struct Case {
        const char* label;
        int standardTrays, trayCount, first, second;
        int printer;
    } cases[] = {
        {"model pictures, one tray", 1, 1, 130, 131, 130},
        {"model pictures, two trays", 1, 2, 130, 131, 131},
        {"model pictures, three trays follow the standard one", 1, 3, 130, 131, 130},
        {"built-in, one tray", 1, 1, 0, 0, 119},
        {"built-in, two trays", 1, 2, 0, 0, 120},
        {"built-in, three trays follow the standard one", 1, 3, 0, 0, 119},
        {"only the first id: built-in", 1, 1, 130, 0, 119},
        {"only the second id: built-in", 1, 2, 0, 131, 120},
        {"no count, two standard trays", 2, 0, 0, 0, 120},
        {"count 3, two standard trays", 2, 3, 130, 131, 131},
        {"a negative count follows the standard trays", 1, -1, 0, 0, 119},
        {"an id beyond 16 bits draws no printer", 1, 1, 0x10000 + 130, 131, 0},
    };
    const RECT rect{0, 0, 215, 227};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new target for each case, so nothing from an earlier drawing can make up for a missing
        // pixel.
        Target target;
        const DeviceImageParams p = Params(c.standardTrays, c.trayCount, c.first, c.second);
        EXPECT_TRUE(draw(target.dc, &rect, &p));
        EXPECT_EQ(FirstDifference(target.Image(), Expected(rect, c.printer)), "");
    }
}

TEST_F(DeviceImage, ARectangleAwayFromTheOriginMovesThePicture) {
    // The same 215 x 227 size as at the origin, moved by (50, 30). The printer's centre moves from
    // (107, 106) to (157, 136), and the pixels left of and above the rectangle must keep their old
    // value.
    const RECT rect{50, 30, 265, 257};
    Target target;
    const DeviceImageParams p = Params(1, 2, 130, 131);
    EXPECT_TRUE(draw(target.dc, &rect, &p));
    EXPECT_EQ(FirstDifference(target.Image(), Expected(rect, 131)), "");
}

TEST_F(DeviceImage, PicturesOfTheSampleModelsMatchTheirGoldens) {
    struct Case {
        const char* golden;
        int first, second, trayCount;
    } cases[] = {{"device-lx4535-two-trays", 130, 131, 2}, {"device-lx3020-one-tray", 0, 0, 1}};
    const RECT rect{0, 0, 215, 227};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        Target target;
        const DeviceImageParams p = Params(1, c.trayCount, c.first, c.second);
        ASSERT_TRUE(draw(target.dc, &rect, &p));
        // Only the rectangle drawn into goes to the comparison; the rest of the target is cut
        // away.
        ui::Image whole = target.Image(), picture;
        picture.width = 215;
        picture.height = 227;
        for (int y = 0; y < 227; ++y)
            for (int x = 0; x < 215; ++x) picture.pixels.push_back(whole.At(x, y));
        EXPECT_EQ(ui::CompareWithGolden(picture, Source("tests/golden/") + c.golden + ".png",
                                        std::string(DRV_BINARY_DIR) + "/" + c.golden + ".png"),
                  "");
    }
}

TEST_F(DeviceImage, RefusedArgumentsLeaveTheTargetUntouched) {
    Target target;
    const DeviceImageParams p = Params(1, 1, 0, 0);
    const RECT good{0, 0, 215, 227};
    // The flags replace one argument by null. The rectangle 70000 wide passes the size checks of
    // DrawDeviceImage, so that refusal has to come from Draw, before it copies to the target. The
    // widest one spans 4294967295, which would be -1 in 32 bits.
    struct Case {
        const char* label;
        bool dc;
        RECT rect;
        bool haveRect;
        bool params;
    } cases[] = {
        {"null record", true, good, true, false},
        {"null dc", false, good, true, true},
        {"null rectangle", true, good, false, true},
        {"empty rectangle", true, {20, 20, 20, 100}, true, true},
        {"upside-down rectangle", true, {20, 100, 120, 20}, true, true},
        {"rectangle wider than 32 bits", true, {-2147483647 - 1, 0, 2147483647, 10}, true, true},
        {"rectangle too large for a back buffer", true, {0, 0, 70000, 10}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(draw(c.dc ? target.dc : nullptr, c.haveRect ? &c.rect : nullptr,
                          c.params ? &p : nullptr));
        const ui::Image image = target.Image();
        // A fatal check ends the test at the first changed pixel instead of reporting up to 84,000
        // of them.
        for (uint32_t px : image.pixels) ASSERT_EQ(px, kUntouched);
    }
}

TEST_F(DeviceImage, VersionRecordsOfBothBuilds) {
    const std::u16string path = winplat::test::DriverFolderPath() + u"\\R4KTDIA6.DLL";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // `fixed` points into `block`, so the block must live as long as it is read.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00050001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00030001u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DRV));
    EXPECT_EQ(fixed->dwFileSubtype, static_cast<DWORD>(VFT2_DRV_PRINTER));
    auto text = [&](const char16_t* name) {
        WCHAR* value = nullptr;
        // The block's name is made of the language 0409 and the code page 04B0, which is 1200,
        // Unicode. A missing name gives an empty text, so the comparison fails without following a
        // null pointer.
        std::u16string key = std::u16string(u"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<LPVOID*>(&value), &len))
            return std::u16string();
        return std::u16string(value);
    };
    EXPECT_EQ(text(u"FileVersion"), u"5.01.003.001");
    EXPECT_EQ(text(u"InternalName"), u"R4KTDIA6");
    EXPECT_EQ(text(u"OriginalFilename"), u"R4KTDIA6.DLL");

    // The x86 build compiles its own description (it runs nothing here): the
    // same pictures under its own version and names.
    std::ifstream x64f(Source("R4KTDIA6.json")), x86f(Source("R4KTDI32.json"));
    // A file that is missing or no JSON makes the parser throw, which fails the test here.
    const nlohmann::json x64 = nlohmann::json::parse(x64f), x86 = nlohmann::json::parse(x86f);
    EXPECT_EQ(x86["bitmaps"], x64["bitmaps"]);
    EXPECT_EQ(x86["version"]["fileVersion"], "4.1.6.1");
    EXPECT_EQ(x86["version"]["productVersion"], "4.1.6.1");
    EXPECT_EQ(x86["version"]["strings"]["FileVersion"], "4.01.006.001");
    EXPECT_EQ(x86["version"]["strings"]["InternalName"], "R4KTDI32");
    EXPECT_EQ(x86["version"]["strings"]["OriginalFilename"], "R4KTDI32.DLL");
    EXPECT_EQ(x86["version"]["fileType"], x64["version"]["fileType"]);
    EXPECT_EQ(x86["version"]["fileSubtype"], x64["version"]["fileSubtype"]);
}

TEST(DeviceImageLayout, TwoItemsWrittenOnlyIntoRoomForTwo) {
    DeviceImageParams p{};
    p.standardTrays = 1;
    p.trayCount = 2;
    const RECT rect{50, 30, 265, 257};
    devimg::CDevBmpMdlSpec layout(&p);
    EXPECT_EQ(layout.Layout(&rect, nullptr, 0), 2);
    devimg::DeviceImageItem items[2];
    // A pattern that no bitmap id of the layout matches, so an item written too early is noticed.
    std::memset(items, 0xA5, sizeof items);
    // Room for one item is as good as none: the answer is still 2, and even the first item stays
    // as it was.
    EXPECT_EQ(layout.Layout(&rect, items, 1), 2);
    for (const auto& item : items) EXPECT_EQ(item.bitmapId, 0xA5A5A5A5u);
    EXPECT_EQ(layout.Layout(&rect, items, 2), 2);
    EXPECT_EQ(items[0].bitmapId, 118u);
    EXPECT_EQ(items[0].box.left, 50);
    EXPECT_EQ(items[0].box.bottom, 257);
    EXPECT_EQ(items[0].keyX, 5);
    EXPECT_EQ(items[0].keyY, 5);
    // Both picture ids are 0, so two trays give the built-in bitmap 120.
    EXPECT_EQ(items[1].bitmapId, 120u);
    // The printer's offsets 10, 41, 204 and 171 are added to the rectangle's corner (50, 30),
    // giving 60, 71, 254 and 201. The box keeps its size whatever the rectangle's.
    EXPECT_EQ(items[1].box.left, 60);
    EXPECT_EQ(items[1].box.top, 71);
    EXPECT_EQ(items[1].box.right, 254);
    EXPECT_EQ(items[1].box.bottom, 201);
    EXPECT_EQ(items[1].keyX, 0);
    EXPECT_EQ(items[1].keyY, 0);
}

}  // namespace device_image_test
