// Overlays, watermarks and covers of the replay: the overlay file as outside
// input, overlay names, the page choice, the watermark's font size, and
// whole jobs that make and print overlays and add cover sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "emfspec/overlay.h"
#include "emfspec/replay.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/record/spool_set.h"
#include "pclscript/tests/driver_test_util.h"
#include "stream_parser.h"
#include "winplat/gdi_testing.h"
#include "winplat/services_testing.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/winddi.h"  // the binary raster operations

namespace emfspec {
namespace {

using pclscript::test::Narrow;
using pclscript::test::PrivOf;
using pclscript::test::PubOf;

// Stores `v` low byte first in b[at] to b[at + 3], the order the overlay header and the cases
// below use: 292 (0x124) becomes 24 01 00 00. It only overwrites and never grows the vector, so
// `at + 4` must not pass the end of the buffer.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// --- The file ---------------------------------------------------------------------------

TEST(OverlayFile, WrittenHeaderReadsBack) {
    const uint8_t emf[5] = {1, 2, 3, 4, 5};
    OverlayPaper paper{9, 0, 0, 1};
    // The five metafile bytes follow a header of 288 bytes, hence the size of 293 checked next. Of
    // the paper's four values the first comes back below as `paperSize` (9) and the last as
    // `orientation` (1).
    const std::vector<uint8_t> file = BuildOverlayFile(emf, sizeof emf, paper, 0x80060000);
    ASSERT_EQ(file.size(), 288u + 5);
    EXPECT_EQ(std::memcmp(file.data(), "VQRD", 4), 0);
    OverlayFileHeader h{};
    const uint8_t* data = nullptr;
    size_t size = 0;
    // ReadOverlayFile hands back a position and a size for the metafile as well as the header;
    // `size` has to be the 5 bytes put in, without the header.
    ASSERT_TRUE(ReadOverlayFile(file.data(), file.size(), &h, &data, &size));
    EXPECT_EQ(h.headerSize, 288u);
    EXPECT_EQ(h.formatVersion, 2u);
    EXPECT_EQ(h.one, 1u);
    EXPECT_EQ(h.writerData, 0x80060000u);
    EXPECT_EQ(h.paperSize, 9);
    EXPECT_EQ(h.orientation, 1);
    EXPECT_EQ(h.metafileBytes, 5u);
    // ASSERT rather than EXPECT in the loop: the first byte that is not zero ends the test instead
    // of reporting the rest of the reserved area one by one.
    for (uint8_t r : h.reserved) ASSERT_EQ(r, 0);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(data, emf, 5), 0);
    // The writer refuses a size of 0 with a good pointer and a null pointer with a good size, each
    // on its own. The empty vector is its only sign of failure, so a caller has to test for it
    // before writing a file.
    EXPECT_TRUE(BuildOverlayFile(emf, 0, paper, 0).empty()) << "no metafile, no file";
    EXPECT_TRUE(BuildOverlayFile(nullptr, 5, paper, 0).empty());
}

// Each case takes a good file of 296 bytes (288 of header, 8 of metafile) and patches one or two
// fields in place. The offsets used are 0 for the magic, 4 for the header size, 8 for the version
// and 284 for the metafile's size; they must move along with any change to OverlayFileHeader.
TEST(OverlayFile, BrokenFilesAreRefused) {
    const uint8_t emf[8] = {};
    const std::vector<uint8_t> good = BuildOverlayFile(emf, sizeof emf, OverlayPaper{}, 0);
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> edit;
        bool readable;
    } cases[] = {
        {"as written", [](auto&) {}, true},
        {"data further on, inside the file",
         [](auto& b) {
             // Four bytes go in between header and metafile and the header size grows with them.
             // The data then runs from 292 to 300, exactly the new end of the file, so a reader
             // has to go by the stored offset and not by a fixed 288.
             b.insert(b.begin() + 288, 4, 0);
             Put32(b, 4, 292);
         },
         true},
        {"wrong magic", [](auto& b) { b[0] = 'X'; }, false},
        {"version 1", [](auto& b) { Put32(b, 8, 1); }, false},
        {"offset inside the header", [](auto& b) { Put32(b, 4, 200); }, false},
        {"offset past the end", [](auto& b) { Put32(b, 4, 0x7FFFFFF0); }, false},
        {"size 0xFFFFFFFF", [](auto& b) { Put32(b, 284, 0xFFFFFFFF); }, false},
        {"size one byte too many", [](auto& b) { Put32(b, 284, 9); }, false},
        {"size 0", [](auto& b) { Put32(b, 284, 0); }, false},
        {"offset plus size wraps 32 bits",
         [](auto& b) {
             // 0xFFFFFFF0 + 0x20 is 0x10 once cut to 32 bits, well inside the 296 bytes. A bounds
             // check that adds the two fields in 32 bits would accept this file, so the sum needs
             // more width or the check has to subtract.
             Put32(b, 4, 0xFFFFFFF0);
             Put32(b, 284, 0x20);
         },
         false},
        {"header cut short", [](auto& b) { b.resize(287); }, false},
        {"empty", [](auto& b) { b.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each case, so an edit such as the resize or the clear does not carry
        // over into the next one.
        std::vector<uint8_t> b = good;
        c.edit(b);
        OverlayFileHeader h{};
        const uint8_t* data = nullptr;
        size_t size = 0;
        // The size passed is that of the edited copy, which is how the reader learns of the
        // shortened and the empty file. With 287 bytes the last header field is already
        // incomplete, so the length must be checked before the header is used.
        EXPECT_EQ(ReadOverlayFile(b.data(), b.size(), &h, &data, &size), c.readable);
        if (c.readable) {
            // Acceptance alone is not enough: the returned range has to start at or after byte 288
            // and end within the buffer. The case with the shifted data gives 292 to 300 of 300
            // bytes.
            EXPECT_GE(data, b.data() + 288);
            EXPECT_LE(data + size, b.data() + b.size());
        }
    }
}

// The name arrives in a fixed field of 64 bytes, so the longest usable one is 63 bytes and a
// terminator. The verdict separates an empty name from a refused one. Separators, a colon, a full
// stop and a bar are refused, because the name later becomes part of a file path in the overlay
// folder.
TEST(OverlayName, OnlyPlainNamesInsideTheField) {
    struct Case {
        const char* label;
        std::string field;  // padded with zeros to 64 bytes unless 64 long
        UINT codePage;
        OverlayName expected;
    } cases[] = {
        {"plain", "Logo", 1252, OverlayName::kValid},
        {"63 bytes", std::string(63, 'a'), 1252, OverlayName::kValid},
        {"empty", "", 1252, OverlayName::kEmpty},
        {"no terminator in 64 bytes", std::string(64, 'a'), 1252, OverlayName::kRefused},
        {"a full stop", "a.b", 1252, OverlayName::kRefused},
        {"a way out of the folder", "..\\x", 1252, OverlayName::kRefused},
        {"a slash", "x/y", 1252, OverlayName::kRefused},
        {"a colon", "C:x", 1252, OverlayName::kRefused},
        {"a vertical bar", "a|b", 1252, OverlayName::kRefused},
        // The second byte of a double-byte character may be 0x5C.
        {"a trail byte like a backslash", "\x95\x5C", 932, OverlayName::kValid},
        {"the same bytes single-byte", "\x95\x5C", 1252, OverlayName::kRefused},
        {"a backslash after a double-byte character", "\x95\x5C\\", 932, OverlayName::kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The zeros supply both the padding and the terminator for the shorter names. A name of 64
        // characters fills the field to its last byte, so the checker has to stop at the size it
        // is given and cannot rely on finding a zero.
        char field[64] = {};
        std::memcpy(field, c.field.data(), std::min<size_t>(c.field.size(), 64));
        // The code page decides what 0x5C means. In 932 the byte 0x95 leads a double-byte
        // character and 0x5C after it is only its second half; in 1252 the same byte is a real
        // backslash. A scan byte by byte would get one of the two wrong.
        EXPECT_EQ(CheckOverlayName(field, sizeof field, c.codePage), c.expected);
    }
}

// Setting 0 draws on every page, 1 on all but the first, 2 on the first alone, 3 on the odd and 4
// on the even pages. A value outside the table, here 9, counts as every page, so an unexpected
// setting does not make the overlay vanish.
TEST(OverlayPages, ChoiceOverFivePages) {
    // pages setting -> the pages of a 5-page job it draws on.
    const struct {
        WORD pages;
        std::vector<uint32_t> drawn;
    } cases[] = {
        {0, {1, 2, 3, 4, 5}}, {1, {2, 3, 4, 5}}, {2, {1}},
        {3, {1, 3, 5}},       {4, {2, 4}},       {9, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        std::vector<uint32_t> drawn;
        // PageChosen counts pages from 1. Counting from 0 would swap the odd and even settings and
        // move the first-page choices.
        for (uint32_t page = 1; page <= 5; ++page)
            if (PageChosen(c.pages, page)) drawn.push_back(page);
        EXPECT_EQ(drawn, c.drawn);
    }
}

// Checks where an overlay lands: stretched into the page's rectangle, at its own size from that
// rectangle's corner, or on the whole sheet. The whole sheet takes precedence over the own size,
// and without a known paper both fall back to a given rectangle, the sheet or the cell.
TEST(OverlayPlace, OwnSizeCellOrWholeSheet) {
    // An A4 overlay (printable 4760 x 6776 at 600 dpi) on Letter pages.
    PaperGeometry a4;
    // The margins count on both sides: 4960 - 2 * 100 = 4760 wide and 7016 - 2 * 120 = 6776 high.
    // These are the sizes the expected rectangles use. At 46 percent they come to 2189.6 and
    // 3116.96, of which the cases expect the whole part, 2189 and 3116.
    a4.width = 4960, a4.length = 7016, a4.left = 100, a4.top = 120;
    const RECT cell{300, 400, 5000, 6400}, sheet{0, 0, 4900, 6360};
    // Right and bottom lie below left and top, as in a reversed coordinate system. The overlay's
    // size must then be subtracted from the corner and not added, or it would extend away from the
    // page.
    const RECT turned{0, 0, -2000, -3000};
    struct Case {
        const char* label;
        RECT play;
        bool wholeSheet, ownSize;
        const PaperGeometry* paper;
        int scale;
        RECT expected;
    } cases[] = {
        {"stretched to the cell", cell, false, false, &a4, 100, cell},
        {"its own size from the cell's corner",
         cell,
         false,
         true,
         &a4,
         100,
         {300, 400, 300 + 4760, 400 + 6776}},
        {"its own size scaled like the page",
         cell,
         false,
         true,
         &a4,
         46,
         {300, 400, 300 + 2189, 400 + 3116}},
        {"its own size in a reversed rectangle",
         turned,
         false,
         true,
         &a4,
         100,
         {0, 0, -4760, -6776}},
        {"the whole sheet at its own size, unscaled",
         cell,
         true,
         false,
         &a4,
         50,
         {0, 0, 4760, 6776}},
        {"the whole sheet wins over the page's scale",
         cell,
         true,
         true,
         &a4,
         50,
         {0, 0, 4760, 6776}},
        {"unknown paper: the sheet", cell, true, true, nullptr, 50, sheet},
        {"unknown paper: the cell", cell, false, true, nullptr, 50, cell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // `scale` matters only for an overlay at its own size in a cell. The whole-sheet cases
        // pass 50 and still expect the full 4760 x 6776, from the sheet's corner at 0,0 and not
        // from the cell's at 300,400.
        const RECT r = OverlayTarget(c.play, sheet, c.wholeSheet, c.ownSize, c.paper, c.scale);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// The height is the point size turned into device units and reduced by the page's scale: 36 * 600
// / 72 = 300, and 46 percent of that is 138. The sign is flipped because GDI reads a negative
// lfHeight as character height. A size of 0x7FFFFFFF times 600 leaves 32 bits long before the
// division, and as the result does not fit a LONG it is reported as 0.
TEST(Watermark, FontHeightInSixtyFourBits) {
    const struct {
        int scale;
        LONG size;
        int dpi;
        LONG height;
    } cases[] = {
        {100, 36, 600, -300},       // 1-up at 600 dpi
        {46, 36, 600, -138},        // 4-up
        {100, 36, 300, -150},       //
        {100, 1, 1, 0},             // rounds to nothing: no font
        {100, 0, 600, 0},           //
        {100, 0x7FFFFFFF, 600, 0},  // does not fit: nothing drawn
        {100, -36, 600, 300},       //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.size));
        EXPECT_EQ(WatermarkFontHeight(c.scale, c.size, c.dpi), c.height);
    }
}

// A page DEVMODE in the current or the legacy private layout whose
// watermark `edit` fills (in the current form; the legacy page gets the same
// fields 4 bytes earlier and nothing from offset 204).
std::shared_ptr<PageDevmode> WatermarkPage(bool current,
                                           const std::function<void(WatermarkRecord&)>& edit) {
    // The size of the private part is what tells the two layouts apart once the page is assigned;
    // the signature written below is the same for both.
    const WORD extra = current ? kPrivateDevmodeSize : kLegacyPrivateDevmodeSize;
    // The buffer has room for the larger current layout even when a legacy page is built, because
    // the fields are written through a PrivateDevmode pointer. It is cut to the real size only
    // after the last write.
    std::vector<uint8_t> bytes(sizeof(DEVMODEA) + kPrivateDevmodeSize, 0);
    auto* dm = reinterpret_cast<DEVMODEA*>(bytes.data());
    dm->dmSize = sizeof(DEVMODEA);
    dm->dmDriverExtra = extra;
    auto* p = reinterpret_cast<PrivateDevmode*>(bytes.data() + sizeof(DEVMODEA));
    std::memcpy(p->signature, kPrivateDevmodeSignature, 4);
    p->watermarkFlags = 2;
    WatermarkRecord w{};
    w.version = 1;
    w.size = sizeof w;
    std::strcpy(w.text, "DRAFT");
    std::strcpy(w.font.lfFaceName, "Arial");
    w.font.lfEscapement = 450;
    w.pointSize = 36;
    w.color = 0xDFDFDF;
    // Runs after the defaults are in place, so a case states only what it changes from the common
    // watermark: "DRAFT" in Arial, 36 points, 45 degrees, light grey.
    edit(w);
    if (current) {
        p->watermark = w;
    } else {
        // The legacy record starts at the name, 4 bytes earlier.
        std::memcpy(reinterpret_cast<uint8_t*>(&p->watermark), &w.name,
                    sizeof(LegacyWatermarkRecord));
    }
    bytes.resize(sizeof(DEVMODEA) + extra);
    auto page = std::make_shared<PageDevmode>();
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void. A page that could not be assigned is still returned, with the failure recorded.
    EXPECT_TRUE(page->Assign(bytes.data(), bytes.size()));
    return page;
}

// Two watermarks are equal when text, size, colour, position and angle match. The name, the font's
// width, the flags, the pages, the layer and the border do not count, so pages that differ only in
// these still compare equal.
TEST(Watermark, SettingsEqualAcrossRecordForms) {
    const auto base = [](WatermarkRecord&) {};
    struct Case {
        const char* label;
        std::function<void(WatermarkRecord&)> edit;
        bool equal;
    } cases[] = {
        {"the same", base, true},
        {"only width, style, pages and layer differ",
         [](WatermarkRecord& w) {
             w.font.lfWidth = 17;
             w.flags = 3;
             w.pages = 2;
             w.layer = 1;
             w.border = 2;
         },
         true},
        {"another name", [](WatermarkRecord& w) { std::strcpy(w.name, "mine"); }, true},
        {"another text", [](WatermarkRecord& w) { std::strcpy(w.text, "COPY"); }, false},
        {"another size", [](WatermarkRecord& w) { w.pointSize = 37; }, false},
        {"another colour", [](WatermarkRecord& w) { w.color = 0; }, false},
        {"another position", [](WatermarkRecord& w) { w.offsetY = 10; }, false},
        {"another angle", [](WatermarkRecord& w) { w.font.lfEscapement = 0; }, false},
        {"a text of 64 bytes without its end",
         [](WatermarkRecord& w) { std::memset(w.text, 'W', sizeof w.text); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The two pages are always in different layouts, and the loop swaps which of them is the
        // legacy one. Together with both argument orders below, each case makes four comparisons,
        // so a field read at the wrong offset of either layout shows up.
        for (bool currentFirst : {true, false}) {
            const auto a = WatermarkPage(currentFirst, base);
            const auto b = WatermarkPage(!currentFirst, c.edit);
            EXPECT_EQ(WatermarkSettingsEqual(*a, *b) != FALSE, c.equal);
            EXPECT_EQ(WatermarkSettingsEqual(*b, *a) != FALSE, c.equal);
        }
    }
}

// The limits depend on three things at once: the model, raster or vector mode, and the halftone.
// On the mono model's raster pages outline and frame always go, while transparency goes only with
// halftone 2. A halftone number the model does not have, 9, gives the same result as halftone 1.
TEST(Watermark, RasterPagesOfSomeModelsDropOutlineFrameAndTransparency) {
    // The jobs need the sample models' driver files, so on a machine without them the test is
    // skipped and does not fail. The other tests that start a printer sandbox begin the same way.
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        const char* model;
        WORD graphicsMode, halftone;
        bool outline, transparent;
        WORD frame;
    } cases[] = {
        {"mono raster, halftone 1", "LX4535.SPC", 1, 1, false, true, 0},
        {"mono raster, halftone 2", "LX4535.SPC", 1, 2, false, false, 0},
        {"mono vector", "LX4535.SPC", 0, 2, true, true, 1},
        {"colour raster", "LXC4530.SPC", 1, 2, true, true, 1},
        {"a halftone the model lacks", "LX4535.SPC", 1, 9, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pclscript::test::PrinterSandbox box(c.model);
        pclscript::test::BareContext bare(box.printer());
        // The model's module is loaded for this sandbox's printer and released at the end of each
        // round. The query gets the library together with the name of the model's specification
        // file, so both must belong to the same printer.
        HMODULE library = pclscript::LoadDriverModule(box.printer(), bare->modelSpecFile, 0);
        ASSERT_NE(library, nullptr);
        const ModelQuery model(ReplayModelBinding{library, bare->modelSpecFile});
        auto dm = pclscript::test::DefaultDevmode(box.image(), kPrivateDevmodeSize);
        PrivateDevmode& p = PrivOf(dm);
        p.graphicsMode = c.graphicsMode;
        p.halftone = c.halftone;
        // Everything starts switched on because LimitWatermarkStyle is expected to take settings
        // away, not to set them. Starting from false or 0 would let the cases that drop something
        // pass without the function doing anything.
        bool outline = true, transparent = true;
        WORD frame = 1;
        LimitWatermarkStyle(model, p, &outline, &transparent, &frame);
        EXPECT_EQ(outline, c.outline);
        EXPECT_EQ(transparent, c.transparent);
        EXPECT_EQ(frame, c.frame);
        FreeLibrary(library);
    }
}

// A watermark line drawn with DrawWatermarkString in a font of `height`
// units turned by 45 degrees, centred in {0, 0, 32000, 32000}.
struct WatermarkLine {
    const char* text;
    LONG height;
    // Selects the way DrawWatermarkString takes for Windows 9x: a line too long for that system's
    // coordinates is split into one text call per character. A short line stays in one call even
    // when this is set.
    bool nineX;
    // The area and the centre have defaults, so most cases give only text, height and `nineX`. The
    // case that is mostly off the area replaces both with a 1000 x 1000 corner and its middle.
    RECT area{0, 0, 32000, 32000};
    POINT centre{16000, 16000};
};

// Escapement and orientation are in tenths of a degree, so 450 is 45 degrees. The drawing helpers
// pass the same angle again in radians to DrawWatermarkString; if the two differed, the single
// characters would be placed along a line they are not turned to. The caller owns the font and
// must select it out before deleting it.
HFONT WatermarkLineFont(LONG height) {
    LOGFONTA lf{};
    lf.lfHeight = -height;
    lf.lfEscapement = lf.lfOrientation = 450;
    std::strcpy(lf.lfFaceName, "Arial");
    return CreateFontIndirectA(&lf);
}

// The text records of the line as a recording DC receives them.
int WatermarkLineCalls(const WatermarkLine& l, SIZE* extent) {
    // No file name, so the metafile stays in memory, and no reference DC, so the display is used.
    // What counts here are the records, not what they would look like.
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    HFONT font = WatermarkLineFont(l.height);
    HGDIOBJ old = SelectObject(rec, font);
    DrawWatermarkString(rec, &l.area, l.text, l.centre, 45 * 3.141592654 / 180, l.nineX, extent);
    SelectObject(rec, old);
    DeleteObject(font);
    HENHMETAFILE emf = CloseEnhMetaFile(rec);
    int calls = 0;
    // The callback only looks at the record type and plays nothing, which is why no target DC is
    // needed. Both the ANSI and the wide text record count, and returning 1 keeps the enumeration
    // going to the last record.
    EnumEnhMetaFile(
        nullptr, emf,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM n) {
            *reinterpret_cast<int*>(n) +=
                r->iType == EMR_EXTTEXTOUTA || r->iType == EMR_EXTTEXTOUTW;
            return 1;
        },
        &calls, nullptr);
    DeleteEnhMetaFile(emf);
    return calls;
}

// The ink of the line drawn on an 800 x 800 page that shows the 32000 x
// 32000 units (40 to a pixel), one byte a pixel.
std::vector<uint8_t> WatermarkLineInk(const WatermarkLine& l) {
    constexpr int kSide = 800;
    BITMAPINFO bi{};
    // The negative height makes the bitmap top-down, so row 0 is the top one. At 24 bits a row
    // takes 800 * 3 = 2400 bytes, already a multiple of 4, so no padding follows it. The loop that
    // reads the ink depends on this; another width could need a separate row stride.
    bi.bmiHeader =
        BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kSide, -kSide, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    // Cleared while the DC still maps one unit to one pixel, so 800 x 800 covers the whole bitmap.
    // After the mapping below the same call would reach only the top left 20 x 20 pixels.
    PatBlt(dc, 0, 0, kSide, kSide, WHITENESS);
    // The mapping mode comes first, because the fixed modes ignore window and viewport extents.
    // With 32000 units on 800 pixels, the area's centre at 16000 falls on pixel 400.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 32000, 32000, nullptr);
    SetViewportExtEx(dc, kSide, kSide, nullptr);
    HFONT font = WatermarkLineFont(l.height);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    DrawWatermarkString(dc, &l.area, l.text, l.centre, 45 * 3.141592654 / 180, l.nineX, nullptr);
    std::vector<uint8_t> ink(size_t{kSide} * kSide);
    const auto* p = static_cast<const uint8_t*>(bits);
    // One byte of the three is enough, as the text is black on white: below 128 counts as ink,
    // which also settles the grey edges of smoothed glyphs. If the bitmap could not be made, `p`
    // is null and the result is a page without ink, which the callers' thresholds then reject.
    for (size_t i = 0; i < ink.size(); ++i) ink[i] = p && p[3 * i] < 128;
    // Font and bitmap are selected out before they are deleted, since GDI does not delete an
    // object still selected into a DC. The ink was copied out above, because `bits` goes away with
    // the bitmap.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return ink;
}

// Of `a`'s ink, the share that has ink of `b` within 2 pixels.
double WatermarkInkFound(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    constexpr int kSide = 800;
    size_t ink = 0, found = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if (!a[size_t(y) * kSide + x]) continue;
            ++ink;
            bool hit = false;
            // The search window is up to 5 x 5 pixels and is clamped to the page at the edges. Two
            // pixels of tolerance absorb the rounding of each character's own start position;
            // `!hit` stops both loops at the first match.
            for (int v = std::max(0, y - 2); v <= std::min(kSide - 1, y + 2) && !hit; ++v)
                for (int u = std::max(0, x - 2); u <= std::min(kSide - 1, x + 2) && !hit; ++u)
                    hit = b[size_t(v) * kSide + u] != 0;
            found += hit;
        }
    // A page without ink gives 0 and not 1, so a drawing that failed completely cannot pass as a
    // perfect match.
    return ink ? double(found) / double(ink) : 0;
}

// Counts text records to see how a line was sent. "CONFIDENTIAL" has 12 letters, so the split form
// must give exactly 12 calls. Where most of the line lies off the area the bounds 1 to 11 only say
// that some characters were left out and some were drawn, as the exact number depends on the
// font's widths.
TEST(WatermarkText, NinetyEightLinesPastThirtyThousandUnitsGoCharacterByCharacter) {
    struct Case {
        const char* label;
        WatermarkLine line;
        int minCalls, maxCalls;
    } cases[] = {
        {"a short 9x line in one call", {"DRAFT", 100, true}, 1, 1},
        {"a long 9x line a call per character", {"CONFIDENTIAL", 4000, true}, 12, 12},
        {"a long line of another system in one call", {"CONFIDENTIAL", 4000, false}, 1, 1},
        {"a long 9x line mostly off the area: only the characters near it",
         {"CONFIDENTIAL", 4000, true, RECT{0, 0, 1000, 1000}, POINT{500, 500}},
         1,
         11},
        {"an empty line", {"", 4000, true}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SIZE extent{};
        const int calls = WatermarkLineCalls(c.line, &extent);
        EXPECT_GE(calls, c.minCalls);
        EXPECT_LE(calls, c.maxCalls);
        // The extent must describe the whole line however many calls drew it, including characters
        // skipped as too far off. An empty line has no width to compare and is left out.
        if (c.line.text[0]) {
            EXPECT_GT(extent.cx, c.line.height) << "the whole line's width";
            EXPECT_GE(extent.cy, c.line.height);
        }
    }
    // Character by character the line looks as it does drawn in one call:
    // the same place, the same turn.
    const WatermarkLine whole{"CONFIDENTIAL", 4000, false}, split{"CONFIDENTIAL", 4000, true};
    // The same line is drawn both ways. The `nineX` flag is the only difference between the two
    // structures, so a difference in the ink comes from the split alone.
    const std::vector<uint8_t> a = WatermarkLineInk(whole), b = WatermarkLineInk(split);
    // Makes sure there is real ink to compare before the shares mean anything: more than 10000 of
    // the 640000 pixels.
    EXPECT_GT(std::count(a.begin(), a.end(), 1), 10000);
    // Both directions are needed. Searching the whole line's ink in the split one finds missing or
    // misplaced characters; the opposite search finds ink the split version adds where none
    // belongs.
    EXPECT_GE(WatermarkInkFound(a, b), 0.97) << "recall";
    EXPECT_GE(WatermarkInkFound(b, a), 0.97) << "precision";
}

TEST(OverlayFolder, CreatedWithItsParents) {
    winplat::test::ScopedSandbox box;
    // Neither the parent folders nor the last one are made beforehand, and the trailing backslash
    // is accepted. A second call without the backslash succeeds as well, so callers need not check
    // whether the folder exists.
    EXPECT_TRUE(CreateDirectoryTreeA("C:\\Users\\u\\Data\\Model\\"));
    EXPECT_NE(GetFileAttributesW(u"C:\\Users\\u\\Data\\Model"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CreateDirectoryTreeA("C:\\Users\\u\\Data\\Model")) << "already there";
    // A missing drive, an empty path and a null pointer are all reported as failure through the
    // return value.
    EXPECT_FALSE(CreateDirectoryTreeA("Q:\\No\\Drive"));
    EXPECT_FALSE(CreateDirectoryTreeA(""));
    EXPECT_FALSE(CreateDirectoryTreeA(nullptr));
}

// --- Whole jobs -------------------------------------------------------------------------

struct Job {
    // EndDoc's result, positive when the job went through. It also stays 0 when no DC could be
    // created, so tests check it before they look at the output.
    int endDoc = 0;
    // Message boxes and dialogs together, in the order they appeared; `messageBox` tells the two
    // apart. An empty list means that the job asked the user nothing.
    std::vector<winplat::test::ui::Modal> shown;
    // One entry for each spooler job of the printer, with 0 where a job has no output file.
    std::vector<uint64_t> jobSizes;
    std::vector<uint8_t> lastJob;  // the bytes of the last spooler job (the replay's)
    std::u16string folder;         // the model data folder, where overlays live
};

// The path ends with a separator, which is why the tests can append "Logo.POL" or a subfolder
// directly.
std::u16string ModelFolder(HANDLE printer) {
    pclscript::test::BareContext bare(printer);
    WCHAR folder[pclscript::kMaxPath] = {};
    EXPECT_TRUE(pclscript::GetModelDataFolder(bare.get(), folder));
    return folder;
}

// Replaces an existing file. A write that stops early counts as failure, so a test does not go on
// with half an overlay.
bool WriteWindowsFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return ok && written == bytes.size();
}

// A file that cannot be opened gives an empty vector, the same as an empty file. Tests notice this
// through an ASSERT on emptiness, or because ReadOverlayFile refuses such data. The final resize
// keeps only what was really read.
std::vector<uint8_t> ReadWindowsFile(const std::u16string& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::vector<uint8_t> bytes(GetFileSize(f, nullptr));
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(f);
    bytes.resize(got);
    return bytes;
}

// Prints `pages` pages (page i fills a rectangle at 100 + 20 i) on a sample
// model with the settings `edit` makes, the modal UI answered by `answer`;
// `before` runs in the printer's sandbox before the job, `after` after it.
Job RunJob(const char* model, int pages, const std::function<void(std::vector<uint8_t>&)>& edit,
           const std::function<void(winplat::test::ui::Script&)>& answer,
           const std::function<void(const std::u16string&)>& before = {},
           const std::function<void(const std::u16string&)>& after = {},
           const std::function<void(HANDLE)>& printerSetup = {}) {
    Job out;
    pclscript::test::PrinterSandbox box(model);
    // Must come before the default DEVMODE and the DC are made, since the printer's installed
    // options decide what these allow. The duplex unit of the cover jobs is installed this way.
    if (printerSetup) {
        // The sandbox opens its printer for use; printer data needs full access.
        std::u16string printerName = u"Office Printer";
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        EXPECT_TRUE(OpenPrinterW(printerName.data(), &printer, &all));
        if (printer) {
            printerSetup(printer);
            ClosePrinter(printer);
        }
    }
    out.folder = ModelFolder(box.printer());
    if (before) before(out.folder);
    auto dm = pclscript::test::DefaultDevmode(box.image(), kPrivateDevmodeSize);
    // Sends the job through the replay. It is set before `edit` runs, so an edit builds on these
    // defaults and has the last word on every field.
    PrivOf(dm).processingFlags = kProcessingReplay;
    edit(dm);
    // The script has to exist, with its answers in place, before the job starts: dialogs come up
    // while the job runs, and an answer added later would be too late. Its history is read once
    // the job is over.
    winplat::test::ui::Script script;
    answer(script);
    HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr,
                       reinterpret_cast<const DEVMODEW*>(dm.data()));
    EXPECT_NE(dc, nullptr);
    if (!dc) return out;
    DOCINFOW di{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    for (int i = 0; i < pages; ++i) {
        StartPage(dc);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        // The left edge moves with the page number, from 100 on the first page to 180 on the
        // fifth, while the other edges stay. So each page draws something different, and a test
        // can tell pages swapped or repeated by the replay.
        RECT r{100 + 20 * i, 100, 1000, 1500};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPage(dc);
    }
    out.endDoc = EndDoc(dc);
    DeleteDC(dc);
    out.shown = script.History();
    // The job as the application printed it and the one the replay prints may both be listed. The
    // loop keeps every size, but `lastJob` is overwritten each time and ends up as the last job's
    // bytes, or empty if that one has no output.
    for (DWORD id : winplat::spooler::PrinterJobs("Office Printer")) {
        const std::string path = winplat::spooler::JobOutputPath(id);
        std::error_code ec;
        out.jobSizes.push_back(path.empty() ? 0 : std::filesystem::file_size(path, ec));
        out.lastJob = path.empty() ? std::vector<uint8_t>{} : pclscript::test::ReadHostFile(path);
    }
    // Runs while the sandbox is still alive. Files made by the job have to be read here, because
    // the folder belongs to the sandbox, which ends with this function.
    if (after) after(out.folder);
    return out;
}

// Flag value 1 asks for an overlay to be made, where PrintWithOverlay below uses 2, and each has
// its own name field. At most 63 characters are copied, the longest name the name check accepts.
void MakeOverlay(std::vector<uint8_t>& dm, const char* name) {
    PrivOf(dm).overlayFlags = 1;
    std::strncpy(PrivOf(dm).overlayMakeName, name, 63);
}

void PrintWithOverlay(std::vector<uint8_t>& dm, const char* name) {
    PrivOf(dm).overlayFlags = 2;
    std::strncpy(PrivOf(dm).overlayPrintName, name, 63);
}

// Sums over all spooler jobs and not just the last, so a test for "prints nothing" would also
// notice output from an earlier job.
uint64_t BytesPrinted(const Job& j) {
    uint64_t total = 0;
    for (uint64_t s : j.jobSizes) total += s;
    return total;
}

// Two pages are sent, yet the job ends well without output or questions and leaves one overlay
// file. The file is read in the `after` step and checked once the sandbox is gone, so the test
// works on a copy of its bytes.
TEST(OverlayJob, MadeFromTheFirstPagePrintsNothing) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    std::vector<uint8_t> made;
    const Job j = RunJob(
        "LX4535.SPC", 2, [](auto& dm) { MakeOverlay(dm, "Logo"); }, [](auto&) {}, {},
        [&](const std::u16string& folder) { made = ReadWindowsFile(folder + u"Logo.POL"); });
    EXPECT_GT(j.endDoc, 0);
    EXPECT_TRUE(j.shown.empty());
    EXPECT_EQ(BytesPrinted(j), 0u) << "making an overlay prints nothing";
    OverlayFileHeader h{};
    const uint8_t* emf = nullptr;
    size_t size = 0;
    // If the job made no file, `made` is empty and the reader refuses it, so this line also covers
    // the missing file and stops the test before `emf` is used.
    ASSERT_TRUE(ReadOverlayFile(made.data(), made.size(), &h, &emf, &size));
    EXPECT_EQ(h.headerSize, 288u);
    EXPECT_EQ(h.writerData & 0x80000000u, 0x80000000u) << "written on the NT platform";
    EXPECT_EQ(h.orientation, 1);
    HENHMETAFILE m = SetEnhMetaFileBits(static_cast<UINT>(size), emf);
    ASSERT_NE(m, nullptr) << "the metafile of the page";
    // Called without a buffer, GetEnhMetaFileBits returns the size it needs. Equal to `size`, it
    // shows that the file's data is exactly one metafile, with nothing cut off and nothing after
    // it.
    EXPECT_EQ(GetEnhMetaFileBits(m, 0, nullptr), size);
    DeleteEnhMetaFile(m);
}

TEST(OverlayJob, AnExistingFileIsAskedAboutWithTheJobFlag) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    using winplat::test::ui::Modal;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // Puts an old file of three bytes in the overlay's place. It is not a valid overlay, so a
    // later successful read proves that it was replaced, and equality with `old` proves that it
    // was left alone.
    auto place = [&](const std::u16string& folder) {
        ASSERT_TRUE(pclscript::CreateDirectoryTree(folder.c_str()));
        ASSERT_TRUE(WriteWindowsFile(folder + u"Logo.POL", old));
    };
    // Types each name in turn into the name dialog and presses OK; a final
    // empty list presses Cancel.
    auto names = [](std::vector<std::u16string> typed, bool cancel) {
        return [typed, cancel](HWND dlg, const Modal&) {
            for (const std::u16string& t : typed) {
                SetDlgItemTextW(dlg, 1000, t.c_str());
                winplat::test::ui::Click(GetDlgItem(dlg, IDOK));
            }
            if (cancel) winplat::test::ui::Click(GetDlgItem(dlg, IDCANCEL));
        };
    };
    struct Case {
        const char* label;
        const char* model;
        std::function<void(winplat::test::ui::Script&)> answer;
        bool printed;            // the job ended well
        std::u16string written;  // the file made; empty: the old one stays
        std::vector<std::u16string> boxes;
    } cases[] = {
        {"Yes replaces",
         "LX4535.SPC",
         [](auto& s) { s.OnMessageBox(u"already exist", IDYES); },
         true,
         u"Logo.POL",
         {u"This name \"Logo\" already exist.\nDo you want to replace it?"}},
        {"No asks for another name",
         "LX4535.SPC",
         [&](auto& s) {
             s.OnMessageBox(u"already exist", IDNO);
             s.OnMessageBox(u"cannot be used", IDOK);
             s.OnMessageBox(u"Type the name", IDOK);
             // All three names go through a single dialog: "a.b" and the empty name each bring up
             // a message box and leave the dialog open, and "Logo2" is accepted. The expected
             // boxes below follow that order, after the question about the old file.
             s.OnDialog(102, names({u"a.b", u"", u"Logo2"}, false));
         },
         true,
         u"Logo2.POL",
         {u"This name \"Logo\" already exist.\nDo you want to replace it?",
          u"The following characters cannot be used. Please change.\r\n\t\t\\/*?:.;\"<>|.",
          u"Type the name of the overlay file."}},
        {"Cancel ends the job",
         "LX4535.SPC",
         [&](auto& s) {
             s.OnMessageBox(u"already exist", IDNO);
             s.OnDialog(102, names({}, true));
         },
         false,
         u"",
         {u"This name \"Logo\" already exist.\nDo you want to replace it?"}},
        {"without the job flag it is overwritten",
         "LX3020.SPC",
         [](auto&) {},
         true,
         u"Logo.POL",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> kept, made;
        const Job j = RunJob(
            c.model, 1, [](auto& dm) { MakeOverlay(dm, "Logo"); }, c.answer, place,
            [&](const std::u16string& folder) {
                kept = ReadWindowsFile(folder + u"Logo.POL");
                if (!c.written.empty()) made = ReadWindowsFile(folder + c.written);
            });
        EXPECT_EQ(j.endDoc > 0, c.printed);
        std::vector<std::u16string> boxes;
        for (const Modal& m : j.shown) {
            // The name dialog is in the history too. Only message boxes are compared, by text and
            // order, so an extra or a missing question fails the case.
            if (!m.messageBox) continue;
            boxes.push_back(m.text);
            if (m.text.find(u"already exist") != std::u16string::npos) {
                EXPECT_EQ(m.flags, 0x11134u);
                EXPECT_EQ(m.caption, u"Make Overlay");
            }
        }
        EXPECT_EQ(boxes, c.boxes);
        if (c.written.empty()) {
            EXPECT_EQ(kept, old) << "nothing written";
        } else {
            // The three outputs may be null when only the verdict matters. Reading the new file
            // this way tells a finished overlay from a partly written one and from the old three
            // bytes.
            EXPECT_TRUE(ReadOverlayFile(made.data(), made.size(), nullptr, nullptr, nullptr))
                << Narrow(c.written);
        }
        if (c.written == u"Logo2.POL") {
            EXPECT_EQ(kept, old) << "the old file stays";
        }
    }
}

// The name dialog runs inside the library's own activation context, entered
// for the dialog alone; where the context cannot be made the dialog still
// runs, in the caller's.
TEST(OverlayJob, TheNameDialogRunsInTheLibrarysActivationContext) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    using winplat::test::ServiceCall;
    struct Case {
        const char* label;
        bool contextFails;
    } cases[] = {
        {"the library's context", false},
        {"no context to be had", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A snapshot taken from inside the dialog. The list after the job would also hold the
        // calls that leave and release the context, and could not show what was active while the
        // dialog was up.
        std::vector<ServiceCall> atDialog;
        bool shown = false;
        const Job j = RunJob(
            "LX4535.SPC", 1, [](auto& dm) { MakeOverlay(dm, "Logo"); },
            [&](winplat::test::ui::Script& s) {
                s.OnMessageBox(u"already exist", IDNO);
                s.OnDialog(102, [&](HWND dlg, const winplat::test::ui::Modal&) {
                    shown = true;
                    atDialog = winplat::test::ServiceCalls();
                    winplat::test::ui::Click(GetDlgItem(dlg, IDCANCEL));
                });
            },
            [&](const std::u16string& folder) {
                ASSERT_TRUE(pclscript::CreateDirectoryTree(folder.c_str()));
                ASSERT_TRUE(WriteWindowsFile(folder + u"Logo.POL", {'o', 'l', 'd'}));
                // Makes the creation of the context fail for the second case. The log is then
                // cleared as the last step before the job, so only calls made from there on are
                // examined.
                if (c.contextFails) winplat::test::FailService("CreateActCtxW", ERROR_OUTOFMEMORY);
                winplat::test::ClearServiceCalls();
            });
        EXPECT_TRUE(shown);
        EXPECT_EQ(j.endDoc > 0, false) << "Cancel ends the job";
        // The context made from the replay library's manifest, and whether
        // it was active, and not yet left, while the dialog ran.
        ULONG_PTR context = 0;
        bool active = false;
        // Plays the calls back in order. A successful creation for the library with the text "#2"
        // gives the context, an activation counts only with that same context, and a later
        // deactivation clears the result. What remains is the state at the moment the dialog ran.
        for (const ServiceCall& call : atDialog) {
            if (call.function == "CreateActCtxW" && !call.failed &&
                Narrow(call.file).find("R4KTEMA6") != std::string::npos && call.text == u"#2")
                context = call.data;
            if (call.function == "ActivateActCtx" && !call.failed && context &&
                call.data == context)
                active = true;
            if (call.function == "DeactivateActCtx" && active) active = false;
        }
        EXPECT_EQ(active, !c.contextFails);
        // Without a context there is nothing to leave or release, so the rest applies to the first
        // case only.
        if (c.contextFails) continue;
        bool left = false, released = false;
        // This time the full log is used, after the job: the context must be left and the same one
        // released, although the dialog was cancelled and the job failed.
        for (const ServiceCall& call : winplat::test::ServiceCalls()) {
            left = left || (call.function == "DeactivateActCtx" && !call.failed);
            released = released || (call.function == "ReleaseActCtx" && call.data == context);
        }
        EXPECT_TRUE(left) << "left when the dialog ended";
        EXPECT_TRUE(released);
    }
}

// A name that climbs out of the folder must end in one message and no file. Both places are
// checked, the folder above and the overlay folder itself, so a version that merely strips the
// "..\\" and writes x.POL fails too.
TEST(OverlayJob, RefusedNamesWriteNothing) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    std::vector<std::string> left;
    const Job j = RunJob(
        "LX3020.SPC", 1, [](auto& dm) { MakeOverlay(dm, "..\\x"); },
        [](auto& s) { s.OnMessageBox(u"Failed to create", IDOK); }, {},
        [&](const std::u16string& folder) {
            for (const char16_t* p : {u"..\\x.POL", u"x.POL"})
                if (GetFileAttributesW((folder + p).c_str()) != INVALID_FILE_ATTRIBUTES)
                    left.push_back(Narrow(p));
        });
    ASSERT_EQ(j.shown.size(), 1u);
    EXPECT_EQ(j.shown[0].text, u"Failed to create an overlay file.");
    EXPECT_TRUE(left.empty());
}

TEST(OverlayJob, PrintedWithTheOverlayOrAskedAboutOnce) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    std::vector<uint8_t> overlay;
    // An overlay made by the library itself.
    RunJob(
        "LX4535.SPC", 1,
        [](auto& dm) {
            PrivOf(dm).graphicsMode = 0;
            MakeOverlay(dm, "Logo");
        },
        [](auto&) {}, {},
        [&](const std::u16string& folder) { overlay = ReadWindowsFile(folder + u"Logo.POL"); });
    ASSERT_FALSE(overlay.empty());
    std::vector<uint8_t> broken = overlay;
    // Offset 284 holds the metafile's size. The rest of the file stays good, so the question must
    // come from the size check and not from the magic or the version.
    Put32(broken, 284, 0xFFFFFFFF);
    struct Case {
        const char* label;
        const std::vector<uint8_t>* file;  // null: none
        int answer;                        // to question 15
        bool printed;
        size_t questions;
    } cases[] = {
        {"present", &overlay, IDYES, true, 0},
        {"missing, printed without it", nullptr, IDYES, true, 1},
        {"missing, declined", nullptr, IDNO, false, 1},
        {"size past the end", &broken, IDYES, true, 1},
    };
    for (const Case& c : cases) {
        // The job has two pages, and both would need the overlay. One question in total therefore
        // shows that the answer, or the failed read, is remembered for the whole job.
        SCOPED_TRACE(c.label);
        const Job j = RunJob(
            "LX4535.SPC", 2,
            [](auto& dm) {
                PrivOf(dm).graphicsMode = 0;
                PrintWithOverlay(dm, "Logo");
            },
            [&](auto& s) { s.OnMessageBox(u"Cannot read the overlay", c.answer); },
            [&](const std::u16string& folder) {
                ASSERT_TRUE(pclscript::CreateDirectoryTree(folder.c_str()));
                if (c.file) {
                    ASSERT_TRUE(WriteWindowsFile(folder + u"Logo.POL", *c.file));
                }
            });
        EXPECT_EQ(j.endDoc > 0, c.printed);
        size_t questions = 0;
        for (const auto& m : j.shown) {
            if (!m.messageBox) continue;
            ++questions;
            EXPECT_EQ(m.caption, u"Print Overlay");
            EXPECT_EQ(m.flags, 0x11134u);
        }
        EXPECT_EQ(questions, c.questions) << "asked once per job";
        // Only a job the user let go on must have output. For the declined one the failed EndDoc
        // is the whole expectation.
        if (c.printed) {
            EXPECT_GT(BytesPrinted(j), 0u);
        }
    }
}

// Each side of a printed stream: the paper source code it is printed from
// ("l4"; the driver names a source when it changes), then "C" when a copy
// set starts with it and "D" when one ends after it.
std::vector<std::string> Sides(const std::vector<uint8_t>& stream) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(drv::ByteSpan(stream));
    EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    std::vector<std::string> sides;
    // Kept from one side to the next, because a side without a source command of its own still
    // comes from the last one named. Resetting it for each page would list such sides as "l0".
    uint32_t source = 0;
    bool copySet = false;
    for (const drvinspect::Item& item : r.items) {
        if (item.kind != drvinspect::ItemKind::kCommand) continue;
        // A copy set's start comes before its first page, so it is only noted here. The next page
        // start uses it up through std::exchange, which leaves the later sides of the set
        // unmarked.
        if (item.letter == 'C') copySet = true;
        if (item.letter == 'l') {
            const drvinspect::Field* f = item.Find("source");
            source = f ? f->number : 0;
        }
        if (item.letter == 'p')
            sides.push_back("l" + std::to_string(source) +
                            (std::exchange(copySet, false) ? "C" : ""));
        // The end of a set belongs to the side already listed, so it is added to the last entry.
        // Without any side yet there is nothing to mark.
        if (item.letter == 'D' && !sides.empty()) sides.back() += "D";
    }
    return sides;
}

TEST(CoverJob, BlankAndPrintedCoversTakeTheCoverSource) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    constexpr WORD kMpTray = 4;
    // Flag 1 asks for a front cover and 2 for a back cover, and the other two values say whether a
    // page is printed on it or it stays blank. The media is the pages' own, so the source is all
    // that differs in the listed sides.
    auto covers = [](WORD flags, WORD frontPrinted, WORD backPrinted) {
        return [=](std::vector<uint8_t>& dm) {
            PrivateDevmode& p = PrivOf(dm);
            p.coverFlags = flags;
            p.frontCoverPrinted = frontPrinted;
            p.backCoverPrinted = backPrinted;
            p.frontCoverSource = p.backCoverSource = kMpTray;
            p.frontCoverMedia = p.backCoverMedia = PubOf(dm).dmMediaType;
        };
    };
    // The values count only with their bits in dmFields. `driverCopies` moves the copying from the
    // printer to the driver, which is why the stream then holds each copy set in full.
    auto copies = [](std::vector<uint8_t>& dm) {
        PubOf(dm).dmCopies = 2;
        PubOf(dm).dmCollate = DMCOLLATE_TRUE;
        PubOf(dm).dmFields |= DM_COPIES | DM_COLLATE;
        PrivOf(dm).driverCopies = 1;
    };
    auto duplex = [](std::vector<uint8_t>& dm) {
        PubOf(dm).dmDuplex = DMDUP_VERTICAL;
        PubOf(dm).dmFields |= DM_DUPLEX;
    };
    // Sides as Sides() lists them: l4 the multi-purpose tray (the cover
    // source), l7 automatic selection (the pages' own source).
    struct Case {
        const char* label;
        const char* model;
        int pages;
        std::function<void(std::vector<uint8_t>&)> edit;
        std::vector<std::string> sides;
    } cases[] = {
        // A model without a printer sort: the replay plays both copies, each
        // a copy set of four sides (cover and pages), 1 and 5 from the tray.
        {"blank front cover, two copies the driver makes",
         "LX3020.SPC",
         3,
         [&](auto& dm) {
             PrivOf(dm).graphicsMode = 0;
             copies(dm);
             covers(1, 0, 0)(dm);
         },
         {"l4C", "l7", "l7", "l7D", "l4C", "l7", "l7", "l7D"}},
        // Six sides a copy set: both sides of the cover sheet blank, the
        // three pages and the blank back side that ends the set.
        {"the same in duplex: two blank sides, the pages and a blank back side",
         "LX3020.SPC",
         3,
         [&](auto& dm) {
             PrivOf(dm).graphicsMode = 0;
             copies(dm);
             duplex(dm);
             covers(1, 0, 0)(dm);
         },
         {"l4C", "l4", "l7", "l7", "l7", "l7D", "l4C", "l4", "l7", "l7", "l7", "l7D"}},
        // Without the driver's copies the printer adds a blank cover where
        // its PJL header can ask for one; LX3020's cannot, so the replay
        // adds the sheet once.
        {"a blank front cover without copies the printer cannot be asked for",
         "LX3020.SPC",
         3,
         [&](auto& dm) {
             PrivOf(dm).graphicsMode = 0;
             covers(1, 0, 0)(dm);
         },
         {"l4C", "l7", "l7", "l7D"}},
        {"a blank front cover without copies the printer is asked for adds no sheet",
         "LX4535.SPC",
         3,
         [&](auto& dm) {
             PrivOf(dm).graphicsMode = 0;
             covers(1, 0, 0)(dm);
         },
         {"l7C", "l7", "l7D"}},
        {"a printed front cover in duplex: both sides of the first sheet",
         "LX4535.SPC",
         3,
         [&](auto& dm) {
             PrivOf(dm).graphicsMode = 0;
             duplex(dm);
             covers(1, 1, 0)(dm);
         },
         {"l4C", "l4", "l7", "l7D"}},
        {"a printed back cover, 5 pages: the last side",
         "LX4535.SPC",
         5,
         [&](auto& dm) {
             PrivOf(dm).graphicsMode = 0;
             covers(2, 0, 1)(dm);
         },
         {"l7C", "l7", "l7", "l7", "l4D"}},
        // Both sides of a back cover are never printed: a DC's DEVMODE has
        // the printed back cover of a two-sided job made blank, and a blank
        // back cover without copies adds no sheet (the printer is asked for
        // it).
        {"a printed back cover asked for in duplex prints as none",
         "LX4535.SPC",
         6,
         [&](auto& dm) {
             PrivOf(dm).graphicsMode = 0;
             duplex(dm);
             covers(2, 0, 1)(dm);
         },
         {"l7C", "l7", "l7", "l7", "l7", "l7D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both models print a job with covers on both sides with their
        // duplex unit only; without it a DC's DEVMODE is made one-sided, and
        // a printed cover with it.
        const Job j = RunJob(
            c.model, c.pages, c.edit, [](auto&) {}, {}, {}, pclscript::test::InstallDuplexUnit);
        EXPECT_GT(j.endDoc, 0);
        EXPECT_TRUE(j.shown.empty());
        EXPECT_EQ(Sides(j.lastJob), c.sides);
    }
}

// The GDI calls of a job that draw, as words: "text", "fill", "stroke",
// "fill and stroke", "circle" (an ellipse or its curves), "polygon";
// " masked" when drawn with R2_MASKPEN. The heights of the fonts turned by 45 degrees go to
// `heights`.
std::vector<std::string> DrawingCalls(const std::vector<winplat::gdi::test::GdiCall>& calls,
                                      std::vector<LONG>* heights) {
    std::vector<std::string> drawn;
    for (const auto& c : calls) {
        if (c.function == "CreateFontIndirectW") {
            // Only fonts turned by 45 degrees are the watermark's. Fonts created for anything else
            // are skipped, so they do not disturb the comparison of heights.
            if (c.font.lfEscapement == 450) heights->push_back(c.font.lfHeight);
            continue;
        }
        // A call not in this list keeps its own function name. It then appears in the result and
        // fails the comparison, so a new way of drawing does not go unnoticed.
        const char* word = c.function == "ExtTextOutW"         ? "text"
                           : c.function == "FillPath"          ? "fill"
                           : c.function == "StrokePath"        ? "stroke"
                           : c.function == "StrokeAndFillPath" ? "fill and stroke"
                           : c.function == "Ellipse" || c.function == "PolyBezier" ? "circle"
                           : c.function == "Polygon"                               ? "polygon"
                                                     : c.function.c_str();
        drawn.push_back(std::string(word) + (c.rop2 == R2_MASKPEN ? " masked" : ""));
    }
    return drawn;
}

// The watermark's rules met by replayed jobs: each job's DEVMODE asks for
// "DRAFT", 36 points at 45 degrees, and what the replay drew on its sheets
// is read from the platform's record of GDI calls: the font of each
// watermark, its text alone or in a path stroked (outline) or filled with
// R2_MASKPEN (transparent), and its frame, each in the back of its page's
// own rectangle (a filled path, outlined too when the page is reduced). The
// styles do not depend on the resolution: their jobs print at 300 dpi.
TEST(WatermarkJob, FontAndStyleAsTheModelAllows) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // The style is a set of bits, 1 for outline and 2 for transparent, so 3 asks for both.
    constexpr WORD kOutlineTransparent = 3, kCircle = 1;
    struct Case {
        const char* label;
        const char* model;
        short dpi;
        WORD graphicsMode, halftone, pagesPerSheet, style, frame;
        std::vector<LONG> heights;  // lfHeight of each watermark drawn
        std::vector<std::string> drawn;
    } cases[] = {
        {"1-up at 600 dpi", "LX4535.SPC", 600, 0, 1, 1, 0, 0, {-300}, {"text", "fill"}},
        {"4-up at 600 dpi: a 46 % cell",
         "LX4535.SPC",
         600,
         0,
         1,
         4,
         0,
         0,
         {-138, -138, -138, -138},
         {"text", "fill and stroke", "text", "fill and stroke", "text", "fill and stroke", "text",
          "fill and stroke"}},
        {"mono raster, halftone 1: outline and frame dropped, transparency kept",
         "LX4535.SPC",
         300,
         1,
         1,
         1,
         kOutlineTransparent,
         kCircle,
         {-150},
         {"text", "fill masked", "fill"}},
        {"mono raster, halftone 2: transparency dropped too",
         "LX4535.SPC",
         300,
         1,
         2,
         1,
         kOutlineTransparent,
         kCircle,
         {-150},
         {"text", "fill"}},
        {"colour raster: everything kept",
         "LXC4530.SPC",
         300,
         1,
         2,
         1,
         kOutlineTransparent,
         kCircle,
         {-150},
         {"text", "stroke masked", "circle masked", "fill"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // As many pages as fit on one sheet, so each job prints a single sheet. The 4-up job draws
        // four watermarks of height -138, which is 46 percent of the 300 that 36 points make at
        // 600 dpi.
        const int pages = c.pagesPerSheet;
        auto edit = [&](std::vector<uint8_t>& dm) {
            PubOf(dm).dmPrintQuality = PubOf(dm).dmYResolution = c.dpi;
            PrivateDevmode& p = PrivOf(dm);
            p.printQualityMode = c.dpi == 300 ? 1 : 2;  // both models' print modes
            p.graphicsMode = c.graphicsMode;
            p.halftone = c.halftone;
            if (c.pagesPerSheet > 1) {
                p.layoutMode = LAYOUT_NUP;
                p.pagesPerSheet = c.pagesPerSheet;
            }
            p.watermarkFlags = 2;
            WatermarkRecord& w = p.watermark;
            std::strcpy(w.text, "DRAFT");
            std::strcpy(w.font.lfFaceName, "Arial");
            w.font.lfEscapement = w.font.lfOrientation = 450;
            w.pointSize = 36;
            w.flags = c.style;
            w.border = c.frame;
        };
        // Recording covers this one job and is switched off before the results are read, so the
        // calls of other cases or tests do not end up in the list.
        winplat::gdi::test::RecordCalls(true);
        const Job j = RunJob(c.model, pages, edit, [](auto&) {});
        winplat::gdi::test::RecordCalls(false);
        EXPECT_GT(j.endDoc, 0);
        EXPECT_TRUE(j.shown.empty());
        std::vector<LONG> heights;
        EXPECT_EQ(DrawingCalls(winplat::gdi::test::RecordedCalls(), &heights), c.drawn);
        EXPECT_EQ(heights, c.heights);
        // The sheets are raster pages (page images) or vector pages.
        const drvinspect::ParseResult r = drvinspect::ParseStream(drv::ByteSpan(j.lastJob));
        // An item with the letter 'g' is a page image. Its presence must match the mode asked for,
        // or a case meant for raster pages might have passed on vector ones.
        const bool images = std::any_of(r.items.begin(), r.items.end(), [](const auto& item) {
            return item.kind == drvinspect::ItemKind::kCommand && item.letter == 'g';
        });
        EXPECT_EQ(images, c.graphicsMode == 1);
    }
}

// What each page of a stream draws: its items between page start and page
// end, listed.
std::vector<std::string> PageBodies(const std::vector<uint8_t>& stream) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(drv::ByteSpan(stream));
    EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    std::vector<std::string> pages;
    bool inPage = false;
    for (const drvinspect::Item& item : r.items) {
        // A page start opens a new entry and a page end closes it. Items between two pages, such
        // as a change of the paper source, are not drawing and are left out of the comparison.
        if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'p') {
            pages.emplace_back();
            inPage = true;
        } else if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'q') {
            inPage = false;
        } else if (inPage && item.kind == drvinspect::ItemKind::kPclXl) {
            std::string line = drvinspect::FormatItem(item);
            // Cuts the line up to its first space, where the item's offset in the stream stands.
            // Without this, a longer first page would make every later page look changed even when
            // it draws the same.
            line.erase(0, line.find(' '));  // the offset moves with what came before
            pages.back() += line + "\n";
        }
    }
    return pages;
}

// An outlined or transparent watermark reaches the printer as the outlines
// of its glyphs, stroked or filled with the masking ROP (0xA0), which keeps
// the page's ink under it; only a plain one is text. The page under it is a
// black rectangle; the watermark is the issue's: 72 points, moved towards
// the cell's edge, two pages to a sheet of the colour model's vector pages.
TEST(WatermarkJob, OutlinedAndTransparentWatermarksAreTheirGlyphsOutlines) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        WORD style;
        bool text, masked;
    } cases[] = {
        {"plain: text", 0, true, false},
        {"outline: the outlines stroked", 1, false, false},
        {"transparent: the outlines filled, masked", 2, false, true},
        {"outline and transparent: stroked, masked", 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both pages go on one sheet, so the stream holds a single page body with two watermarks
        // in it.
        auto edit = [&](std::vector<uint8_t>& dm) {
            PrivateDevmode& p = PrivOf(dm);
            p.graphicsMode = 0;
            p.layoutMode = LAYOUT_NUP;
            p.pagesPerSheet = 2;
            p.watermarkFlags = 2;
            WatermarkRecord& w = p.watermark;
            std::strcpy(w.text, "ENTWURF");
            std::strcpy(w.font.lfFaceName, "Arial");
            w.pointSize = 72;
            w.color = RGB(0xDF, 0xDF, 0xDF);
            w.offsetX = 30;
            w.offsetY = -30;
            w.flags = c.style;
            w.layer = 1;
        };
        const Job j = RunJob("LXC4530.SPC", 2, edit, [](auto&) {});
        EXPECT_GT(j.endDoc, 0);
        const std::vector<std::string> pages = PageBodies(j.lastJob);
        ASSERT_EQ(pages.size(), 1u);
        const std::string& body = pages[0];
        // Text must be present for the plain watermark and absent for all the others. The page
        // itself is only a filled rectangle, so a text item can only come from the watermark.
        EXPECT_EQ(body.find("XL   Text:") != std::string::npos, c.text);
        // 160 is 0xA0, the masking operation. It has to appear exactly for the two styles with the
        // transparent bit; a plain outline must be stroked without it.
        EXPECT_EQ(body.find("SetROP: ROP3=160") != std::string::npos, c.masked);
    }
}

// The pages (from 1) whose drawing differs from the plain job's.
std::vector<uint32_t> ChangedPages(const std::vector<std::string>& plain,
                                   const std::vector<std::string>& with) {
    std::vector<uint32_t> changed;
    // A different number of pages is reported as a failure of its own. The loop then runs only
    // over the pages both have, so the comparison stays inside the shorter list.
    EXPECT_EQ(plain.size(), with.size());
    for (size_t i = 0; i < std::min(plain.size(), with.size()); ++i)
        if (plain[i] != with[i]) changed.push_back(static_cast<uint32_t>(i + 1));
    return changed;
}

// Overlay (`overlays` true) or watermark pages 0 to 4 over a 5-page job,
// in both layers, and the watermark's styles and frames.
void CheckEffectPages(bool overlays) {
    auto vector = [](std::vector<uint8_t>& dm) { PrivOf(dm).graphicsMode = 0; };
    std::vector<uint8_t> overlay;
    // The overlay comes from a job on the same model in vector mode, so it can be put under the
    // five pages of the jobs below. It is made for the watermark run too, where it lies in the
    // folder unused.
    RunJob(
        "LX3020.SPC", 1,
        [&](auto& dm) {
            vector(dm);
            MakeOverlay(dm, "Form");
        },
        [](auto&) {}, {},
        [&](const std::u16string& folder) { overlay = ReadWindowsFile(folder + u"Form.POL"); });
    ASSERT_FALSE(overlay.empty());
    // The pages as the replay plays them without an effect: a job that
    // needs nothing of the replay prints directly, so the plain job asks for
    // the reverse order and its pages are turned back.
    const Job plain = RunJob(
        "LX3020.SPC", 5,
        [&](std::vector<uint8_t>& dm) {
            vector(dm);
            PrivOf(dm).reverseOrder = 1;
        },
        [](auto&) {});
    std::vector<std::string> plainPages = PageBodies(plain.lastJob);
    std::reverse(plainPages.begin(), plainPages.end());
    ASSERT_EQ(plainPages.size(), 5u);
    // Returns an edit that holds its values by copy, since it is stored in the table and called
    // only when its job runs. `vector` is applied first, so these pages are drawn in the same mode
    // as the plain job they are compared with.
    auto watermark = [&](WORD pages, WORD layer, LONG size) {
        return [=](std::vector<uint8_t>& dm) {
            vector(dm);
            PrivateDevmode& p = PrivOf(dm);
            p.watermarkFlags = 2;
            WatermarkRecord& w = p.watermark;
            std::strcpy(w.text, "DRAFT");
            std::strcpy(w.font.lfFaceName, "Arial");
            w.font.lfEscapement = 450;
            w.pointSize = size;
            w.color = RGB(0x80, 0x80, 0x80);
            w.pages = pages;
            w.layer = layer;
        };
    };
    auto withOverlay = [&](WORD pages, WORD layer) {
        return [=](std::vector<uint8_t>& dm) {
            vector(dm);
            PrintWithOverlay(dm, "Form");
            PrivOf(dm).overlayPages = pages;
            PrivOf(dm).overlayLayer = layer;
        };
    };
    struct Case {
        std::string label;
        std::function<void(std::vector<uint8_t>&)> edit;
        std::vector<uint32_t> changed;
    };
    std::vector<Case> cases;
    // Indexed by the pages setting: entry 3 is the odd pages, entry 4 the even ones. These are the
    // choices the OverlayPages test expects of PageChosen, here checked in printed output.
    const std::vector<std::vector<uint32_t>> chosen = {
        {1, 2, 3, 4, 5}, {2, 3, 4, 5}, {1}, {1, 3, 5}, {2, 4}};
    for (WORD pages = 0; pages <= 4; ++pages) {
        // Even settings use layer 0 and odd ones layer 1, which covers both layers in five jobs
        // instead of ten. A changed page must show up in either layer.
        const WORD layer = pages & 1;  // both layers across the table
        const std::string label = std::string(overlays ? "overlay" : "watermark") + ", pages " +
                                  std::to_string(pages) + ", layer " + std::to_string(layer);
        // The two edits are closures of different types, so one branch is turned into a
        // std::function by hand to give the conditional expression a common type.
        cases.push_back({label,
                         overlays
                             ? std::function<void(std::vector<uint8_t>&)>(withOverlay(pages, layer))
                             : watermark(pages, layer, 36),
                         chosen[pages]});
    }
    // The font height for such a size does not fit and comes out as 0, so no watermark is drawn.
    // The empty list demands that all five pages equal the plain ones.
    if (!overlays)
        cases.push_back(
            {"watermark of size 0x7FFFFFFF draws nothing", watermark(0, 0, 0x7FFFFFFF), {}});
    // Outline and transparency are paths stroked and filled with R2_MASKPEN,
    // the frames an ellipse and a polygon: all reach the driver.
    for (WORD style = 1; style <= 3 && !overlays; ++style)
        cases.push_back({"watermark style " + std::to_string(style) + ", frame " +
                             std::to_string(style & 1 ? 1 : 2),
                         [=](std::vector<uint8_t>& dm) {
                             watermark(0, 0, 36)(dm);
                             PrivOf(dm).watermark.flags = style;
                             PrivOf(dm).watermark.border = style & 1 ? 1 : 2;
                         },
                         chosen[0]});
    // The same watermark without style and frame, on all pages in layer 0. The style cases change
    // only flags and border from here, so a difference from these pages is the work of the style
    // or the frame.
    const std::vector<std::string> watermarked =
        overlays ? std::vector<std::string>{}
                 : PageBodies(RunJob("LX3020.SPC", 5, watermark(0, 0, 36), [](auto&) {}).lastJob);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Job j = RunJob(
            "LX3020.SPC", 5, c.edit, [](auto&) {},
            [&](const std::u16string& folder) {
                ASSERT_TRUE(pclscript::CreateDirectoryTree(folder.c_str()));
                ASSERT_TRUE(WriteWindowsFile(folder + u"Form.POL", overlay));
            });
        EXPECT_GT(j.endDoc, 0);
        EXPECT_TRUE(j.shown.empty());
        const std::vector<std::string> pages = PageBodies(j.lastJob);
        EXPECT_EQ(ChangedPages(plainPages, pages), c.changed);
        // rfind from position 0 is a test for a prefix. The other labels go on with "," or " of
        // size" after "watermark", so only the style cases match.
        if (c.label.rfind("watermark style", 0) == 0) {
            EXPECT_NE(pages, watermarked) << "outline, transparency or frame drew nothing";
        }
    }
}

TEST(EffectJob, OverlayOnTheChosenPagesOfFiveInEitherLayer) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    CheckEffectPages(true);
}

TEST(EffectJob, WatermarkOnTheChosenPagesOfFiveInEitherLayer) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    CheckEffectPages(false);
}

// A job in the legacy private layout, as an older recording leaves it: the
// job file and three page files written here, replayed through the
// library's export. `edit` sets the legacy private part.
std::vector<std::string> ReplayLegacyJob(const std::function<void(LegacyPrivateDevmode&)>& edit,
                                         const std::vector<uint8_t>& overlay) {
    pclscript::test::PrinterSandbox box("LX3020.SPC");
    pclscript::test::BareContext bare(box.printer());
    const std::u16string folder = ModelFolder(box.printer());
    char ansi[pclscript::kMaxPath] = {};
    pclscript::ToAnsi(ansi, folder.c_str(), pclscript::kMaxPath);
    // The number 50001 appears in the page folder, in the name of the job file and in the record
    // passed to the library. All three must agree for the replay to find its files. The difference
    // between "SPOOL" and "spool" does not matter, as Windows file names ignore case.
    const std::string pageFolder = std::string(ansi) + "SPOOL\\ZUQ50001\\";
    EXPECT_TRUE(pclscript::CreateDirectoryTree((folder + u"spool\\ZUQ50001").c_str()));
    EXPECT_TRUE(WriteWindowsFile(folder + u"Form.POL", overlay));
    // The DEVMODE: the model's defaults in the ANSI form with the legacy part.
    auto wide = pclscript::test::DefaultDevmode(box.image(), kLegacyPrivateDevmodeSize);
    std::vector<uint8_t> dm(sizeof(DEVMODEA) + kLegacyPrivateDevmodeSize, 0);
    auto* a = reinterpret_cast<DEVMODEA*>(dm.data());
    const DEVMODEW& w = PubOf(wide);
    // Copies the wide DEVMODE in two pieces around the form name. The numeric fields have the same
    // layout in both forms, but the device and form names are twice as wide in the wide one, so
    // they are left as zeros and the offsets are taken from the ANSI structure.
    std::memcpy(&a->dmSpecVersion, &w.dmSpecVersion,
                offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
    std::memcpy(&a->dmLogPixels, &w.dmLogPixels,
                sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    // Set after the copy, which brought over the size of the wide form. A reader finds the private
    // part by dmSize, so the wide value would point it past the real start.
    a->dmSize = sizeof(DEVMODEA);
    a->dmDriverExtra = kLegacyPrivateDevmodeSize;
    std::memcpy(dm.data() + sizeof(DEVMODEA), wide.data() + sizeof(DEVMODEW),
                kLegacyPrivateDevmodeSize);
    auto& legacy = *reinterpret_cast<LegacyPrivateDevmode*>(dm.data() + sizeof(DEVMODEA));
    legacy.graphicsMode = 0;
    edit(legacy);
    // The job file is eight bytes of head, the first of which is the page count, and then a chain
    // of records. Each record starts with a tag and its own length, which includes these eight
    // bytes: the DEVMODE's is 8 + dm.size().
    std::vector<uint8_t> job(8, 0);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) job.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    job[0] = 3;  // pages listed
    u32(0x02000005), u32(static_cast<uint32_t>(8 + dm.size()));
    job.insert(job.end(), dm.begin(), dm.end());
    const std::string printer = "Office Printer", document = "Old";
    // The strings are found by offsets from the start of the record, whose fixed part is five
    // values of 4 bytes, 20 in all. "Office Printer" with its zero takes 15 bytes, so `d` is 35;
    // "Old" takes 4, so `e` is 39, where an empty third string is a single zero. The length is
    // then e + 1 = 40.
    const uint32_t d = 20 + static_cast<uint32_t>(printer.size()) + 1;
    const uint32_t e = d + static_cast<uint32_t>(document.size()) + 1;
    u32(0x02445453), u32(e + 1), u32(20), u32(d), u32(e);
    job.insert(job.end(), printer.begin(), printer.end());
    job.push_back(0);
    job.insert(job.end(), document.begin(), document.end());
    job.push_back(0);
    job.push_back(0);
    for (int i = 1; i <= 3; ++i) {
        const std::string path = pageFolder + "EMF0000" + std::to_string(i) + ".DAT";
        const std::u16string wpath(path.begin(), path.end());
        // The frame is in hundredths of a millimetre, so this is 210 x 297 mm, an A4 page.
        RECT frame{0, 0, 21000, 29700};
        HDC rec = CreateEnhMetaFileW(nullptr, wpath.c_str(), &frame, nullptr);
        EXPECT_NE(rec, nullptr);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        RECT r{100 + 20 * i, 100, 1000, 1500};
        FillRect(rec, &r, brush);
        DeleteObject(brush);
        // Closing finishes the file on disk and returns a handle. Deleting that handle frees it
        // but leaves the file, which the replay opens later by its path.
        DeleteEnhMetaFile(CloseEnhMetaFile(rec));
        // The length is 8 for tag and length, the path, and 1 for its terminating zero. The record
        // after it carries no data, so its length is just 8, as is that of the one that ends the
        // job.
        u32(0x024D5446), u32(static_cast<uint32_t>(9 + path.size()));
        job.insert(job.end(), path.begin(), path.end());
        job.push_back(0);
        u32(0x02504E45), u32(8);
    }
    u32(0x02444E45), u32(8);
    EXPECT_TRUE(WriteWindowsFile(folder + u"spool\\ZUQ50001.SPL", job));

    WCHAR driver[pclscript::kMaxPath] = {};
    EXPECT_TRUE(pclscript::GetPrinterDriverFolder(box.printer(), driver, pclscript::kMaxPath));
    HMODULE replay = LoadLibraryW((std::u16string(driver) + u"R4KTEMA6.DLL").c_str());
    HMODULE model = pclscript::LoadDriverModule(box.printer(), bare->modelSpecFile, 0);
    // Both a library that did not load and an export that was not found end as a null `print`. The
    // check before the call then turns either into a failed expectation instead of a crash.
    auto print =
        replay ? reinterpret_cast<pclscript::PFN_VQRPrintEMF>(GetProcAddress(replay, "VQRPrintEMF"))
               : nullptr;
    EXPECT_NE(print, nullptr);
    pclscript::ReplayJobRecord record{};
    record.jobNumber = 50001;
    record.flags = 3;
    // The terminator is not copied; it comes from the record, which was set to zeros when
    // declared.
    std::memcpy(record.modelDataFolder, ansi, std::strlen(ansi));
    pclscript::ReplayModelBinding binding{model, bare->modelSpecFile};
    winplat::test::ui::Script script;
    // The model's module has to stay loaded during the call, as the binding passes its handle.
    // Both libraries are released only after the replay has returned.
    EXPECT_TRUE(print && print(&record, &binding));
    EXPECT_TRUE(script.History().empty());
    if (model) FreeLibrary(model);
    if (replay) FreeLibrary(replay);
    std::vector<uint8_t> stream;
    for (DWORD id : winplat::spooler::PrinterJobs("Office Printer")) {
        const std::string path = winplat::spooler::JobOutputPath(id);
        if (!path.empty()) stream = pclscript::test::ReadHostFile(path);
    }
    return PageBodies(stream);
}

TEST(EffectJob, LegacyLayoutFlagsChooseTheFirstPage) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    std::vector<uint8_t> overlay;
    RunJob(
        "LX3020.SPC", 1,
        [&](auto& dm) {
            PrivOf(dm).graphicsMode = 0;
            MakeOverlay(dm, "Form");
        },
        [](auto&) {}, {},
        [&](const std::u16string& folder) { overlay = ReadWindowsFile(folder + u"Form.POL"); });
    ASSERT_FALSE(overlay.empty());
    // The baseline takes the same path through a legacy job file as the cases do, with the overlay
    // file in place but not asked for. So the differences found below come from the flags alone.
    const std::vector<std::string> plain = ReplayLegacyJob([](auto&) {}, overlay);
    ASSERT_EQ(plain.size(), 3u);
    // In the legacy layout one field holds everything: 2 prints the overlay, 4 limits it to the
    // first page, and 8 puts it in front. There is no separate pages field here, unlike the
    // current layout's `overlayPages`.
    auto withOverlay = [](DWORD flags) {
        return [=](LegacyPrivateDevmode& p) {
            p.overlayFlags = flags;
            std::strcpy(p.overlayPrintName, "Form");
        };
    };
    auto watermark = [](DWORD flags) {
        return [=](LegacyPrivateDevmode& p) {
            p.watermarkFlags = flags;
            std::strcpy(p.watermark.text, "DRAFT");
            std::strcpy(p.watermark.font.lfFaceName, "Arial");
            p.watermark.pointSize = 36;
        };
    };
    struct Case {
        const char* label;
        std::function<void(LegacyPrivateDevmode&)> edit;
        std::vector<uint32_t> changed;
    } cases[] = {
        {"overlay on every page", withOverlay(2), {1, 2, 3}},
        {"overlay, bit 2: the first page", withOverlay(2 | 4), {1}},
        {"overlay, bits 2 and 3: the first page, in front", withOverlay(2 | 4 | 8), {1}},
        {"watermark on every page", watermark(2 | 8), {1, 2, 3}},
        {"watermark, bit 2", watermark(2 | 4 | 8), {1}},
        {"watermark, bits 2, 3 and 0x10", watermark(2 | 4 | 8 | 0x10), {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each replay gets a sandbox of its own, so the job number and the file names can be the
        // same every time. With bit 4 set only page 1 may differ from the plain job, whatever the
        // higher bits say.
        EXPECT_EQ(ChangedPages(plain, ReplayLegacyJob(c.edit, overlay)), c.changed);
    }
}

}  // namespace
}  // namespace emfspec
