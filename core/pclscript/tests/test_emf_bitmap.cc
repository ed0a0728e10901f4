// The recorders of bitmaps and fills: raster operations by class, the
// device-independent bitmaps they write, the strips of a one-pixel source
// on a turned cell, bands and gradients.
#include <gtest/gtest.h>

#include <vector>

#include "pclscript/record/emf_record.h"
#include "pclscript/tests/emf_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript::test {
namespace {

// Holds a translation object for the length of a scope: built from the table, deleted by the
// destructor. Keep the holder alive until the recorder call that is given xo has returned.
struct XlateHolder {
    XLATEOBJ* xo;
    XlateHolder(const std::vector<ULONG>& table)
        : xo(winplat::engine::CreateXlateTable(table.data(), ULONG(table.size()))) {}
    ~XlateHolder() { winplat::engine::DeleteXlate(xo); }
};

// The BITMAPINFOHEADER and the first bits of an EMR_STRETCHDIBITS.
struct DibView {
    LONG width, height;
    WORD bits;
    std::vector<BYTE> firstRow;  // the DIB's bottom row
};
// Reads the record by byte offsets that count from its start, the type and size included. The
// offsets at 48 and 56 lead to the header and the bits, so the view holds wherever the writer
// places them. It fits EMR_STRETCHDIBITS alone, since other records keep these offsets elsewhere.
DibView ViewDib(const EmfRec& r) {
    DibView v{};
    const DWORD offBmi = r.d(48), offBits = r.d(56), cbBits = r.d(60);
    v.width = r.l(offBmi + 4);
    v.height = r.l(offBmi + 8);
    // The bit count is a WORD at byte 14 of the header but is read as a DWORD, so the upper half,
    // which belongs to the compression field, is masked off.
    v.bits = WORD(r.d(offBmi + 14) & 0xFFFF);
    // DIB rows are padded to four bytes, so four bytes are the shortest possible row. If the
    // record holds fewer bytes, firstRow is shorter too, and a test should check its size before
    // indexing.
    v.firstRow.assign(r.data.begin() + offBits,
                      r.data.begin() + offBits + std::min<DWORD>(cbBits, 4));
    return v;
}

// Each case draws the same rectangle with a solid brush and no source, mask or clip, so the raster
// operation by itself decides which records appear.
TEST(EmfBitmap, BitBltByRasterOperationClass) {
    struct Case {
        const char* label;
        // The low byte is the operation where a mask is 1 and the high byte the one where it is 0.
        // 0xAA keeps the destination, so 0xAAF0 paints the pattern and leaves the rest of the
        // page, while 0xF0F0 paints it in both places.
        ROP4 rop4;
        std::vector<DWORD> draws;  // drawing records written
    };
    const Case cases[] = {
        {"0xAA leaves the page as it is", 0xAAAA, {}},
        {"PATCOPY transparent: a path rectangle", 0xAAF0, {EMR_FILLPATH}},
        {"PATCOPY opaque: EMR_BITBLT", 0xF0F0, {EMR_BITBLT}},
        {"WHITENESS", 0xFFFF, {EMR_BITBLT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        BRUSHOBJ* brush = winplat::engine::CreateSolidBrush(0x123456);
        RECTL r{100, 200, 300, 260};
        // A value unlikely to arise by itself: the recorder must hand back the thread's last error
        // as it found it, whatever it calls in between.
        SetLastError(77);
        EXPECT_TRUE(RecordEmfBitBlt(page.get(), page.device(), nullptr, nullptr, nullptr, nullptr,
                                    &r, nullptr, nullptr, brush, nullptr, c.rop4));
        EXPECT_EQ(GetLastError(), 77u);
        winplat::engine::DeleteBrush(brush);
        const auto recs = page.Records();
        // An operation that changes nothing must leave no record at all, not even the setting of a
        // mode or the selection of a brush.
        if (c.draws.empty()) {
            EXPECT_TRUE(recs.empty());
            continue;
        }
        std::vector<DWORD> draws;
        // Set-up records are filtered out here, so the comparison concerns drawing records and
        // their order and does not break when a selection is added.
        for (const EmfRec& rec : recs)
            if (rec.type == EMR_FILLPATH || rec.type == EMR_BITBLT) draws.push_back(rec.type);
        EXPECT_EQ(draws, c.draws);
        if (c.rop4 == 0xAAF0) {
            const auto rect = OfType(recs, EMR_RECTANGLE);
            ASSERT_EQ(rect.size(), 1u);
            // The recorded rectangle is one pixel larger on each side than the target: 100, 200,
            // 300, 260 becomes 99, 199, 301, 261.
            EXPECT_EQ(rect[0].l(8), 99);
            EXPECT_EQ(rect[0].l(12), 199);
            EXPECT_EQ(rect[0].l(16), 301);
            EXPECT_EQ(rect[0].l(20), 261);
            // 13 is R2_COPYPEN, and the 1 on the next line is the TRANSPARENT background mode. A
            // transparent fill needs both, against the OPAQUE mode of other records.
            EXPECT_EQ(OfType(recs, EMR_SETROP2)[0].d(8), 13u);
            EXPECT_EQ(OfType(recs, EMR_SETBKMODE)[0].d(8), 1u);
        }
        if (c.rop4 == 0xF0F0) {
            const EmfRec blt = OfType(recs, EMR_BITBLT)[0];
            // EMR_BITBLT holds a position and a size, not two corners: 300 - 100 gives 200 and 260
            // - 200 gives 60. Unlike the path rectangle above, this one is not enlarged. The code
            // at offset 40 is the full PATCOPY value.
            EXPECT_EQ(blt.l(24), 100);
            EXPECT_EQ(blt.l(28), 200);
            EXPECT_EQ(blt.l(32), 200);
            EXPECT_EQ(blt.l(36), 60);
            EXPECT_EQ(blt.d(40), 0x00F00021u);
        }
        if (c.rop4 == 0xFFFF) {
            EXPECT_EQ(OfType(recs, EMR_BITBLT)[0].d(40), 0x00FF0062u);
        }
    }
}

// A full raster code has the operation's index in bits 16 to 23 and an operation word below it.
// The named codes check that word for fifteen entries.
TEST(EmfBitmap, RopCodesAreThePublishedOnes) {
    EXPECT_EQ(EmfRopCode(0xCC), DWORD(SRCCOPY));
    EXPECT_EQ(EmfRopCode(0xEE), DWORD(SRCPAINT));
    EXPECT_EQ(EmfRopCode(0x88), DWORD(SRCAND));
    EXPECT_EQ(EmfRopCode(0x66), DWORD(SRCINVERT));
    EXPECT_EQ(EmfRopCode(0x44), DWORD(SRCERASE));
    EXPECT_EQ(EmfRopCode(0x33), DWORD(NOTSRCCOPY));
    EXPECT_EQ(EmfRopCode(0x11), DWORD(NOTSRCERASE));
    EXPECT_EQ(EmfRopCode(0xC0), DWORD(MERGECOPY));
    EXPECT_EQ(EmfRopCode(0xBB), DWORD(MERGEPAINT));
    EXPECT_EQ(EmfRopCode(0xF0), DWORD(PATCOPY));
    EXPECT_EQ(EmfRopCode(0xFB), DWORD(PATPAINT));
    EXPECT_EQ(EmfRopCode(0x5A), DWORD(PATINVERT));
    EXPECT_EQ(EmfRopCode(0x55), DWORD(DSTINVERT));
    EXPECT_EQ(EmfRopCode(0x00), DWORD(BLACKNESS));
    EXPECT_EQ(EmfRopCode(0xFF), DWORD(WHITENESS));
    // Runs over the whole byte range and checks that the upper word equals the index, so the top
    // byte stays zero too. A misplaced table entry would fail here even if no named constant
    // covers it.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(EmfRopCode(BYTE(i)) >> 16, DWORD(i));
}

// 0xB8 combines pattern, source and destination, and here the source is the device surface itself.
// The recorder is expected to write nothing and to return what the engine returns.
TEST(EmfBitmap, SourceAndPatternFromTheDeviceSurfaceGoesToTheEngine) {
    RecordingPage page;
    BRUSHOBJ* brush = winplat::engine::CreateSolidBrush(0);
    RECTL r{0, 0, 10, 10};
    POINTL sp{0, 0};
    // The engine is called first with the same arguments, so the test compares with its actual
    // answer instead of assuming success or failure.
    const BOOL engine = EngBitBlt(page.device(), page.device(), nullptr, nullptr, nullptr, &r, &sp,
                                  nullptr, brush, nullptr, 0xB8B8);
    EXPECT_EQ(RecordEmfBitBlt(page.get(), page.device(), page.device(), nullptr, nullptr, nullptr,
                              &r, &sp, nullptr, brush, nullptr, 0xB8B8),
              engine);
    winplat::engine::DeleteBrush(brush);
    EXPECT_TRUE(page.Records().empty());
}

// A one-bit copy depends on the text and background colours of the playing device context, so the
// recorder sets both before the bitmap and writes both again after it. Without the second pair,
// later records would draw with the colours of this bitmap.
TEST(EmfBitmap, OneBitCopyWritesItsColoursAroundTheBitmap) {
    RecordingPage page;
    EngBitmap source(16, 4, 1);
    FillRows(source, {0xF0, 0x0F});
    // Index 0 translates to 0x0000FF and index 1 to 0x00FF00. Two different colours make an
    // exchange of the entries visible.
    XlateHolder xlate({0x0000FF, 0x00FF00});
    RECTL target{50, 60, 66, 64};
    POINTL sp{0, 0};
    EXPECT_TRUE(RecordEmfCopyBits(page.get(), source.so(), nullptr, xlate.xo, &target, &sp));
    const auto recs = page.Records();
    std::vector<DWORD> order;
    for (const EmfRec& r : recs)
        if (r.type == EMR_SETBKCOLOR || r.type == EMR_SETTEXTCOLOR || r.type == EMR_STRETCHDIBITS)
            order.push_back(r.type);
    EXPECT_EQ(order, (std::vector<DWORD>{EMR_SETBKCOLOR, EMR_SETTEXTCOLOR, EMR_STRETCHDIBITS,
                                         EMR_SETBKCOLOR, EMR_SETTEXTCOLOR}));
    // The background takes the colour of index 1 and the text that of index 0. The first record of
    // each type is the one before the bitmap; the second is the one that follows it.
    EXPECT_EQ(OfType(recs, EMR_SETBKCOLOR)[0].d(8), 0x00FF00u);
    EXPECT_EQ(OfType(recs, EMR_SETTEXTCOLOR)[0].d(8), 0x0000FFu);
    const EmfRec dib = OfType(recs, EMR_STRETCHDIBITS)[0];
    EXPECT_EQ(dib.l(24), 50);  // xDest
    EXPECT_EQ(dib.l(28), 60);
    EXPECT_EQ(dib.l(72), 16);  // cxDest
    EXPECT_EQ(dib.l(76), 4);
    EXPECT_EQ(dib.d(68), DWORD(SRCCOPY));
    const DibView v = ViewDib(dib);
    EXPECT_EQ(v.width, 16);
    EXPECT_EQ(v.height, 4);
    EXPECT_EQ(v.bits, 1);
    // The colour table from the translation, red and blue exchanged.
    const DWORD offBmi = dib.d(48);
    // The colour table starts after the 40-byte header. Its entries have blue in the lowest byte
    // where a COLORREF has red, so 0x0000FF is stored as 0xFF0000. Green sits in the middle and
    // stays as it is.
    EXPECT_EQ(dib.d(offBmi + 40), 0xFF0000u);
    EXPECT_EQ(dib.d(offBmi + 44), 0x00FF00u);
}

// A DIB row must begin on a byte, so a source point of x = 3 means shifting bits across byte
// borders, not just moving a pointer.
TEST(EmfBitmap, SourceStartingInsideAByteIsShiftedToWholeBytes) {
    RecordingPage page;
    EngBitmap source(24, 2, 1);
    // Pixels 3 to 10 set: bytes 0x1F 0xE0.
    FillRows(source, {0x1F, 0xE0, 0x00});
    XlateHolder xlate({0x000000, 0xFFFFFF});
    RECTL target{0, 0, 8, 2};
    POINTL sp{3, 0};
    EXPECT_TRUE(RecordEmfCopyBits(page.get(), source.so(), nullptr, xlate.xo, &target, &sp));
    const EmfRec dib = OfType(page.Records(), EMR_STRETCHDIBITS).at(0);
    const DibView v = ViewDib(dib);
    EXPECT_EQ(v.width, 8);
    ASSERT_GE(v.firstRow.size(), 1u);
    // Byte 0 shifted left by three is 0xF8, and the top three bits of byte 1 supply 0x07, which
    // together make 0xFF. Copying from the start of the byte would leave 0x1F.
    EXPECT_EQ(v.firstRow[0], 0xFF);
}

// The 24-bit source is recorded as blue, green, red triples. The 8-bit and 4-bit sources keep
// their own depth in the DIB.
TEST(EmfBitmap, ColourSourcesBecomeBgrRows) {
    struct Case {
        const char* label;
        int bits;
    };
    for (const Case& c : {Case{"24-bit", 24}, Case{"8-bit", 8}, Case{"4-bit", 4}}) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        EngBitmap source(5, 3, c.bits);
        for (LONG y = 0; y < 3; ++y)
            for (LONG x = 0; x < 5; ++x) source.Set(x, y, c.bits == 24 ? 0x0000FF : 1);
        // 256 or 16 entries for the indexed depths, none for 24 bits. Everything is white except
        // index 1, the value that fills those sources.
        std::vector<ULONG> table(c.bits == 24 ? 0 : (1u << c.bits), 0xFFFFFF);
        table.size() > 1 ? table[1] = 0x0000FF : 0;
        // The holder is built in every case, so the 24-bit one gives it a single entry. That
        // translation is not used: the call below passes a null pointer instead.
        XlateHolder xlate(table.empty() ? std::vector<ULONG>{0} : table);
        if (!table.empty()) xlate.xo->flXlate |= XO_TABLE;
        RECTL target{0, 0, 5, 3};
        POINTL sp{0, 0};
        EXPECT_TRUE(RecordEmfCopyBits(page.get(), source.so(), nullptr,
                                      c.bits == 24 ? nullptr : xlate.xo, &target, &sp));
        const auto dibs = OfType(page.Records(), EMR_STRETCHDIBITS);
        ASSERT_EQ(dibs.size(), 1u);
        const DibView v = ViewDib(dibs[0]);
        EXPECT_EQ(v.bits, c.bits == 24 ? 24 : c.bits);
        if (c.bits == 24) {
            // Red is the third byte of a DIB pixel.
            EXPECT_EQ(v.firstRow[0], 0x00);
            EXPECT_EQ(v.firstRow[2], 0xFF);
        }
    }
}

// The source is a single column, so stretching it over several neighbouring strips gives the same
// picture as stretching it once over the full width. The strips appear when a layout is on and
// mixed orientation is not 2; the other cases write one record.
TEST(EmfBitmap, OnePixelSourceOnATurnedCellIsWrittenInStrips) {
    struct Case {
        const char* label;
        WORD layout;
        WORD mixed;
        std::vector<LONG> widths;
    };
    const Case cases[] = {
        {"2-up, turned", 1, 0, {2222, 2222, 556}},
        {"2-up, turned with mixed orientation kept", 1, 2, {5000}},
        {"no layout", 0, 0, {5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        page->layout.layoutMode = c.layout;
        page->layout.pagesPerSheet = 2;
        page->layout.scalePercent = 48;
        // The snapshot in layout is landscape while the page's own devmode is portrait, in all
        // three cases. The layout mode and the mixed orientation setting are thus the only things
        // that vary.
        page->layout.orientation = DMORIENT_LANDSCAPE;
        page->devmode.dm.dmOrientation = DMORIENT_PORTRAIT;
        page->devmode.priv.nupMixedOrientation = c.mixed;
        EngBitmap source(1, 8, 24);
        // The record covers one more pixel each way than the target's extent: 4999 x 5999 is
        // written as 5000 x 6000.
        RECTL target{0, 0, 4999, 5999};
        RECTL src{0, 0, 1, 8};
        EXPECT_TRUE(RecordEmfStretchBlt(page.get(), page.device(), source.so(), nullptr, nullptr,
                                        nullptr, nullptr, nullptr, &target, &src, nullptr,
                                        COLORONCOLOR));
        const auto dibs = OfType(page.Records(), EMR_STRETCHDIBITS);
        ASSERT_EQ(dibs.size(), c.widths.size());
        LONG x = 0;
        for (size_t i = 0; i < dibs.size(); ++i) {
            // Strips must meet without gap or overlap, so each starts where the one before ended:
            // 0, 2222 and 4444, and 4444 + 556 reaches 5000.
            EXPECT_EQ(dibs[i].l(24), x);
            EXPECT_EQ(dibs[i].l(72), c.widths[i]);
            EXPECT_EQ(dibs[i].l(76), 6000);
            EXPECT_EQ(dibs[i].l(40), 1);  // cxSrc: the whole source each time
            x += c.widths[i];
        }
    }
}

// The band starts at 6400 on a page of 6600 rows, so 200 of its 256 rows are on the page. The rest
// must appear neither in the source size nor in the DIB.
TEST(EmfBitmap, LastBandOfAPageIsCutToThePage) {
    RecordingPage page;
    page->pageWidth = 4800;
    page->pageHeight = 6600;
    page->bandWidth = 4800;
    page->bandHeight = 256;
    page->bandOrigin = POINTL{0, 6400};
    page->palette2[0] = 0xFFFFFF;
    page->palette2[1] = 0x000000;
    EngBitmap band(4800, 256, 1);
    EXPECT_TRUE(RecordEmfBand(page.get(), band.so()));
    const auto dibs = OfType(page.Records(), EMR_STRETCHDIBITS);
    ASSERT_EQ(dibs.size(), 1u);
    EXPECT_EQ(dibs[0].l(28), 6400);  // yDest
    // The destination is one larger than the source in both directions: 200 rows go to 201 and
    // 4800 columns to 4801.
    EXPECT_EQ(dibs[0].l(76), 201);   // cyDest
    EXPECT_EQ(dibs[0].l(44), 200);   // cySrc
    EXPECT_EQ(dibs[0].l(72), 4801);  // cxDest
    EXPECT_EQ(ViewDib(dibs[0]).height, 200);
}

TEST(EmfBitmap, TransparentBltCarriesTheTranslatedKey) {
    RecordingPage page;
    EngBitmap source(4, 4, 8);
    std::vector<ULONG> table(256, 0);
    // The key is given to the recorder as pixel value 7, but the record needs a colour. This sole
    // non-black entry shows that the value went through the table.
    table[7] = 0x00FF00;
    XlateHolder xlate(table);
    xlate.xo->flXlate |= XO_TABLE;
    RECTL target{10, 10, 18, 18}, src{0, 0, 4, 4};
    EXPECT_TRUE(RecordEmfTransparentBlt(page.get(), page.device(), source.so(), nullptr, xlate.xo,
                                        &target, &src, 7, 0));
    const auto blts = OfType(page.Records(), EMR_TRANSPARENTBLT);
    ASSERT_EQ(blts.size(), 1u);
    // The target is 8 pixels wide, from 10 to 18, over a source of 4, so the record also carries a
    // stretch.
    EXPECT_EQ(blts[0].l(32), 8);          // cxDest
    EXPECT_EQ(blts[0].d(40), 0x00FF00u);  // the transparent colour
}

// A blit through a mask (a turned picture: ROP4 0xAACC) keeps its mask in
// the page file: EMR_MASKBLT with both codes, the source and the mask as
// DIBs; a fill through a mask is the mask's image as the source of the one
// code that fills where the mask is 1 and keeps the page where it is 0.
TEST(EmfBitmap, BlitThroughAMaskKeepsTheMask) {
    // Larger than the blit on purpose. From source point (2, 1) an 8 x 4 area ends at (10, 5),
    // inside the 12 x 6 bitmap, and the recorded DIB must have the size of that area.
    EngBitmap source(12, 6, 24);
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 12; ++x) source.Set(x, y, x % 2 ? 0xFFFFFF : 0x102030);
    EngBitmap mask(8, 4, 1);
    // The four rows all differ, so a wrong vertical order shows. Bit 7 is the leftmost pixel, and
    // row 0, 0x3C, ends up last in the bottom-up DIB, at byte 12 of its bits.
    const std::vector<BYTE> rows = {0x3C, 0x7E, 0xFF, 0x81};
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x) mask.Set(x, y, (rows[y] >> (7 - x)) & 1);
    struct Case {
        const char* label;
        ROP4 rop4;
        DWORD type;
        // For the blit this is the whole code: 0xAA keeps the page where the mask is 0, 0xCC
        // copies the source where it is 1. For the fill it is just the index in the upper word.
        // Code 0xB8 yields the pattern where the source is 0 and the destination where it is 1.
        DWORD rop;
    };
    const Case cases[] = {
        {"a turned picture", 0xAACC, EMR_MASKBLT, 0xAACC0020},
        {"a fill: the pattern where the image is black (PSDPxax)", 0xAAF0, EMR_STRETCHDIBITS, 0xB8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        BRUSHOBJ* brush = winplat::engine::CreateSolidBrush(0x123456);
        RECTL target{40, 30, 48, 34};
        POINTL sp{2, 1}, mp{0, 0};
        // The fill passes neither a source nor a source point, which leaves the mask as the one
        // bitmap the record can carry.
        const bool withSource = c.rop4 == 0xAACC;
        EXPECT_TRUE(RecordEmfBitBlt(page.get(), page.device(), withSource ? source.so() : nullptr,
                                    mask.so(), nullptr, nullptr, &target,
                                    withSource ? &sp : nullptr, &mp, brush, nullptr, c.rop4));
        winplat::engine::DeleteBrush(brush);
        const auto recs = page.Records();
        std::vector<DWORD> draws;
        for (const EmfRec& r : recs)
            if (r.type == EMR_MASKBLT || r.type == EMR_STRETCHDIBITS || r.type == EMR_BITBLT ||
                r.type == EMR_FILLPATH)
                draws.push_back(r.type);
        ASSERT_EQ(draws, std::vector<DWORD>{c.type});
        const EmfRec r = OfType(recs, c.type)[0];
        EXPECT_EQ(r.l(24), 40);
        EXPECT_EQ(r.l(28), 30);
        DWORD offMaskBmi, offMaskBits;
        if (withSource) {
            EXPECT_EQ(r.l(32), 8);
            EXPECT_EQ(r.l(36), 4);
            EXPECT_EQ(r.d(40), c.rop);
            // The source from the source point, 24 bits.
            const DWORD offBmi = r.d(84);
            EXPECT_EQ(r.l(offBmi + 4), 8);
            EXPECT_EQ(r.l(offBmi + 8), 4);
            EXPECT_EQ(r.d(offBmi + 14) & 0xFFFF, 24u);
            offMaskBmi = r.d(112);
            offMaskBits = r.d(120);
            EXPECT_EQ(r.d(112), r.d(92) + r.d(96)) << "the mask follows the source bits";
            // The mask bits are the last part of the record, so their offset plus their length
            // must give its size, with nothing after them.
            EXPECT_EQ(offMaskBits + r.d(124), r.size);
        } else {
            EXPECT_EQ(r.l(72), 8);
            EXPECT_EQ(r.l(76), 4);
            EXPECT_EQ(r.d(68) >> 16, c.rop);
            offMaskBmi = r.d(48);
            offMaskBits = r.d(56);
        }
        EXPECT_EQ(r.l(offMaskBmi + 4), 8);
        EXPECT_EQ(r.l(offMaskBmi + 8), 4);
        EXPECT_EQ(r.d(offMaskBmi + 14) & 0xFFFF, 1u);
        // Mask bits 1 are white for EMR_MASKBLT, black in the fill's image.
        EXPECT_EQ(r.d(offMaskBmi + 40) & 0xFFFFFF, withSource ? 0u : 0xFFFFFFu);
        // The mask drops the reserved fourth byte of the entry. The two colour tables are opposite
        // because 0xB8 paints where the image is black: a mask bit of 1 must therefore be black
        // there, while EMR_MASKBLT takes 1 as white.
        EXPECT_EQ(r.d(offMaskBmi + 44) & 0xFFFFFF, withSource ? 0xFFFFFFu : 0u);
        // Bottom-up rows of 4 bytes.
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(r.data[offMaskBits + 4 * size_t(3 - y)], rows[size_t(y)]) << "row " << y;
    }
}

TEST(EmfBitmap, GradientOfTwoRectangles) {
    RecordingPage page;
    TRIVERTEX v[4] = {{0, 0, 0, 0, 0, 0},
                      {10, 10, 0xFF00, 0, 0, 0},
                      {20, 0, 0, 0, 0, 0},
                      {30, 10, 0, 0xFF00, 0, 0}};
    // Each entry names two vertices by index, the upper left and the lower right corner, so two
    // rectangles use all four vertices.
    GRADIENT_RECT mesh[2] = {{0, 1}, {2, 3}};
    EXPECT_TRUE(RecordEmfGradientFill(page.get(), v, 4, mesh, 2, GRADIENT_FILL_RECT_H));
    const auto g = OfType(page.Records(), EMR_GRADIENTFILL);
    ASSERT_EQ(g.size(), 1u);
    // 36 bytes up to the vertices, 4 vertices of 16 bytes, then 24 bytes of mesh, 124 in all. The
    // mesh takes 12 bytes per rectangle although GRADIENT_RECT has 8, because the record reserves
    // the room of a triangle for each.
    EXPECT_EQ(g[0].size, 36u + 16 * 4 + 24);
}

}  // namespace
}  // namespace pclscript::test
