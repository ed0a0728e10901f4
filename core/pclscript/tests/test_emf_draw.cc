// The recorders of lines, paths, clips, pens and brushes, and the layout
// scale: the records each call leaves in the page file, in order, and the
// file checked by libuemf and played by the platform's GDI.
#include <gtest/gtest.h>

#include <vector>

#include "pclscript/record/emf_record.h"
#include "pclscript/tests/draw_test_util.h"
#include "pclscript/tests/emf_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript::test {
namespace {

using winplat::engine::CreateClip;
using winplat::engine::DeleteClip;
using winplat::engine::Region;

// A MIX has the foreground operation in its low byte and the background one in the next. 0x0D is
// R2_COPYPEN and 0x07 is R2_XORPEN, each given for both.
constexpr MIX kCopyPen = 0x0D0D;
constexpr MIX kXorPen = 0x0707;

// Owns a clip object for the length of a scope. The region is passed by pointer, and the tests
// declare it before the holder so that it is destroyed after the clip. The default bounds are a
// page of 4800 x 6600.
struct ClipHolder {
    CLIPOBJ* co;
    explicit ClipHolder(const Region* r, RECTL bounds = RECTL{0, 0, 4800, 6600})
        : co(CreateClip(r, bounds)) {}
    ~ClipHolder() { DeleteClip(co); }
};

// Owns a solid engine brush. Pattern brushes are built by hand in the tests that need them, since
// they carry a realised block.
struct BrushHolder {
    BRUSHOBJ* bo;
    explicit BrushHolder(ULONG color) : bo(winplat::engine::CreateSolidBrush(color)) {}
    ~BrushHolder() { winplat::engine::DeleteBrush(bo); }
};

// The clip is reset in both cases. The rectangle is written only if it would cut the line: ending
// at x = 200 leaves the clip of 100, ending at 90 does not.
TEST(EmfDraw, LineUnderARectangleClipRecordsTheClipOnlyWhenTheLineLeavesIt) {
    struct Case {
        const char* label;
        LONG x2;
        std::vector<DWORD> types;
    };
    // The eleven records both cases share. Brush and pen are each created and selected before the
    // line; after it, each is deselected before being deleted, as GDI will not delete an object
    // that is still selected.
    const std::vector<DWORD> tail = {EMR_CREATEBRUSHINDIRECT,
                                     EMR_SELECTOBJECT,
                                     EMR_CREATEPEN,
                                     EMR_SELECTOBJECT,
                                     EMR_SETROP2,
                                     EMR_MOVETOEX,
                                     EMR_LINETO,
                                     EMR_SELECTOBJECT,
                                     EMR_DELETEOBJECT,
                                     EMR_SELECTOBJECT,
                                     EMR_DELETEOBJECT};
    // Puts the records of the clip in front of the shared tail, so the cases differ in their list
    // by exactly what is being tested.
    auto with = [&](std::vector<DWORD> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"leaves the clip", 200,
         with({EMR_SETBKMODE, EMR_EXTSELECTCLIPRGN, EMR_INTERSECTCLIPRECT})},
        {"inside the clip", 90, with({EMR_SETBKMODE, EMR_EXTSELECTCLIPRGN})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        Region r{{0, 0, 100, 100}};
        ClipHolder clip(&r);
        ASSERT_EQ(clip.co->iDComplexity, DC_RECT);
        BrushHolder brush(0x000000);
        SetLastError(1234);
        EXPECT_TRUE(
            RecordEmfLineTo(page.get(), clip.co, brush.bo, 10, 10, c.x2, 10, nullptr, kCopyPen));
        EXPECT_EQ(GetLastError(), 1234u);
        const auto recs = page.Records();
        ASSERT_EQ(TypesOf(recs), c.types);
        EXPECT_EQ(recs[0].d(8), 2u);  // OPAQUE
        // Three head records and eleven shared ones make 14, which marks the case with the clip
        // rectangle at index 2. The other case has 13 and no such record to look at.
        if (c.types.size() == 14) {
            EXPECT_EQ(recs[2].l(8), 0);
            // The clip's right and bottom edge of 100 is recorded as 101, one pixel further, while
            // the left edge stays at 0.
            EXPECT_EQ(recs[2].l(16), 101);
            EXPECT_EQ(recs[2].l(20), 101);
        }
        const auto moves = OfType(recs, EMR_MOVETOEX);
        const auto lines = OfType(recs, EMR_LINETO);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].l(8), 10);
        EXPECT_EQ(lines[0].l(8), c.x2);
        EXPECT_EQ(OfType(recs, EMR_SETROP2)[0].d(8), DWORD(R2_COPYPEN));
    }
}

// A line needs a solid colour. The colour 0xFFFFFFFF marks the brush as having none, and the call
// returns FALSE. The background mode and the clip are written before the brush is looked at, so
// those two records remain in the page.
TEST(EmfDraw, LineWithAPatternBrushIsRefusedAfterItsClip) {
    RecordingPage page;
    BRUSHOBJ pattern{};
    pattern.iSolidColor = 0xFFFFFFFF;
    EXPECT_FALSE(RecordEmfLineTo(page.get(), nullptr, &pattern, 0, 0, 5, 5, nullptr, kCopyPen));
    EXPECT_EQ(TypesOf(page.Records()), (std::vector<DWORD>{EMR_SETBKMODE, EMR_EXTSELECTCLIPRGN}));
}

// A closed rectangle of the given corners.
void Rectangle(Path& p, LONG l, LONG t, LONG r, LONG b) {
    // Three lines are enough, as Close supplies the fourth side back to the starting corner.
    p.Move(l, t).Lines({{r, t}, {r, b}, {l, b}}).Close();
}

// An outline is added when two things hold together: the layout scale is below 100 and the fill is
// a plain copy. The second case breaks the first condition and the third case the second.
TEST(EmfDraw, FilledRectangleOnAReducedPageGetsAnOutline) {
    struct Case {
        const char* label;
        SHORT scale;
        MIX mix;
        DWORD draw;
    };
    const Case cases[] = {
        {"4-up, copy", 46, kCopyPen, EMR_STROKEANDFILLPATH},
        {"no layout, copy", 100, kCopyPen, EMR_FILLPATH},
        {"4-up, XOR", 46, kXorPen, EMR_FILLPATH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        page->layout.scalePercent = c.scale;
        // The ROP2 the fill asks for decides; a previous request does not.
        page->emf.rop2Requested = R2_COPYPEN;
        Path path;
        // A bar just 4 pixels high: at 46 percent less than two of them are left.
        Rectangle(path, 100, 100, 300, 104);
        BrushHolder brush(0x000000);
        EXPECT_TRUE(
            RecordEmfFillPath(page.get(), path.get(), nullptr, brush.bo, nullptr, c.mix, 0));
        const auto recs = page.Records();
        // Exactly one drawing record of either kind, so the outline must come from the combined
        // record and not from a stroke added to a separate fill. The single EMR_BEGINPATH below
        // says the same of the path.
        EXPECT_EQ(OfType(recs, EMR_FILLPATH).size() + OfType(recs, EMR_STROKEANDFILLPATH).size(),
                  1u);
        EXPECT_EQ(OfType(recs, c.draw).size(), 1u);
        EXPECT_EQ(OfType(recs, EMR_BEGINPATH).size(), 1u);
    }
}

TEST(EmfDraw, PathRecordsMoveLinesBeziersAndCloseInPixels) {
    RecordingPage page;
    Path path;
    path.Move(10, 20).Lines({{30, 20}}).Beziers({{40, 30}, {50, 40}, {60, 20}}).Close();
    BrushHolder brush(0x0000FF);
    LINEATTRS la{};
    // With no LA_GEOMETRIC flag the line is cosmetic, and its width is the integer member of the
    // union.
    la.elWidth.l = 1;
    EXPECT_TRUE(RecordEmfStrokePath(page.get(), path.get(), nullptr, nullptr, brush.bo, nullptr,
                                    &la, kCopyPen));
    const auto recs = page.Records();
    // Here the clip reset comes after pen, brush and ROP2, directly before the path, whereas a
    // single line writes it before them. A null clip still produces that record, which removes any
    // clip left by an earlier call.
    const std::vector<DWORD> want = {EMR_SETBKMODE,        EMR_CREATEBRUSHINDIRECT,
                                     EMR_SELECTOBJECT,     EMR_CREATEPEN,
                                     EMR_SELECTOBJECT,     EMR_SETROP2,
                                     EMR_EXTSELECTCLIPRGN, EMR_BEGINPATH,
                                     EMR_MOVETOEX,         EMR_LINETO,
                                     EMR_POLYBEZIERTO,     EMR_LINETO,
                                     EMR_CLOSEFIGURE,      EMR_ENDPATH,
                                     EMR_STROKEPATH,       EMR_SELECTOBJECT,
                                     EMR_DELETEOBJECT,     EMR_SELECTOBJECT,
                                     EMR_DELETEOBJECT};
    EXPECT_EQ(TypesOf(recs), want);
    const EmfRec bez = OfType(recs, EMR_POLYBEZIERTO)[0];
    // The point count is at offset 24 and the points follow from 28, eight bytes each. The third
    // one is therefore at 44 and 48, which is (60, 20).
    EXPECT_EQ(bez.d(24), 3u);
    EXPECT_EQ(bez.l(28), 40);
    EXPECT_EQ(bez.l(44), 60);
    EXPECT_EQ(bez.l(48), 20);
    // Back to the start before the figure closes.
    EXPECT_EQ(OfType(recs, EMR_LINETO)[1].l(8), 10);
}

TEST(EmfDraw, ComplexClipWithoutAPathDrawsOncePerJoinedRectangle) {
    RecordingPage page;
    // Bands split the first rectangle in two, which join again; the third
    // stands apart.
    Region r{{0, 0, 100, 100}, {200, 50, 300, 100}};
    // The two rectangles overlap in rows 50 to 100, so the region falls into bands there. The
    // joined first rectangle must come out as one record with its full height.
    ClipHolder clip(&r);
    ASSERT_EQ(clip.co->iDComplexity, DC_COMPLEX);
    // Tells the engine to offer no path for this clip, which forces the recorder onto the
    // rectangles. The next test uses the same region without this call.
    winplat::engine::SetClipPathless(clip.co, true);
    Path path;
    Rectangle(path, 10, 10, 250, 90);
    BrushHolder brush(0x000000);
    EXPECT_TRUE(RecordEmfFillPath(page.get(), path.get(), clip.co, brush.bo, nullptr, kCopyPen, 0));
    const auto recs = page.Records();
    const auto clips = OfType(recs, EMR_INTERSECTCLIPRECT);
    // With no clip path to select, the fill is repeated once for each rectangle, with its own
    // clip, path and drawing record. Counts of two below for EMR_FILLPATH and EMR_BEGINPATH belong
    // to that.
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].l(8), 0);
    EXPECT_EQ(clips[0].l(12), 0);
    EXPECT_EQ(clips[0].l(16), 101);
    EXPECT_EQ(clips[0].l(20), 101);
    EXPECT_EQ(clips[1].l(8), 200);
    EXPECT_EQ(clips[1].l(12), 50);
    EXPECT_EQ(OfType(recs, EMR_FILLPATH).size(), 2u);
    EXPECT_EQ(OfType(recs, EMR_BEGINPATH).size(), 2u);
    EXPECT_TRUE(OfType(recs, EMR_SELECTCLIPPATH).empty());
}

// When the clip can give a path, a single EMR_SELECTCLIPPATH replaces the loop over rectangles,
// and each fill is drawn once.
TEST(EmfDraw, ComplexClipWithAPathBecomesAClipPathOnce) {
    RecordingPage page;
    Region r{{0, 0, 100, 100}, {200, 50, 300, 100}};
    ClipHolder clip(&r);
    Path path;
    Rectangle(path, 10, 10, 250, 90);
    BrushHolder brush(0x000000);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(
            RecordEmfFillPath(page.get(), path.get(), clip.co, brush.bo, nullptr, kCopyPen, 0));
    const auto recs = page.Records();
    // The second fill finds the clip current.
    EXPECT_EQ(OfType(recs, EMR_SELECTCLIPPATH).size(), 1u);
    EXPECT_EQ(OfType(recs, EMR_FILLPATH).size(), 2u);
    // pdlClipId holds the iUniq of the clip now in force in the page file. The recorder skips the
    // clip records when the next call brings the same value, so it must change whenever a
    // different clip is written.
    EXPECT_EQ(page->pdlClipId, clip.co->iUniq);
}

// Two different clips of equal bounds are each recorded, however their
// hashes fall: two different regions of equal bounds, and two forced to one
// hash. The second fill's clip path is its own, not the first's.
TEST(EmfDraw, DifferentClipsOfEqualBoundsAreEachRecorded) {
    const struct {
        const char* label;
        bool alike;
    } cases[] = {{"regions of equal bounds", false}, {"every hash forced alike", true}};
    // Both regions have the bounds 100, 100, 1100, 1100 and the same top strip. They differ just
    // in where the lower block starts, at x = 515 or at 963, so comparing bounds cannot tell them
    // apart.
    const Region a{{100, 100, 1100, 108}, {515, 108, 1100, 1100}};
    const Region b{{100, 100, 1100, 108}, {963, 108, 1100, 1100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set up before the clips are created, so in the second case both are made while hashes
        // are forced alike, and it ends with the scope of the loop body.
        winplat::engine::ClipHashesAlikeForTesting hashes(c.alike);
        RecordingPage page;
        ClipHolder first(&a), second(&b);
        Path path;
        Rectangle(path, 50, 50, 1200, 1200);
        BrushHolder brush(0x000000);
        // The first clip comes back after the second. Just one clip is current at a time, so
        // returning to it needs a third clip path, and the identifier at the end is the first
        // clip's again.
        for (CLIPOBJ* co : {first.co, second.co, first.co})
            EXPECT_TRUE(
                RecordEmfFillPath(page.get(), path.get(), co, brush.bo, nullptr, kCopyPen, 0));
        const auto recs = page.Records();
        EXPECT_EQ(OfType(recs, EMR_SELECTCLIPPATH).size(), 3u);
        EXPECT_EQ(OfType(recs, EMR_FILLPATH).size(), 3u);
        EXPECT_EQ(page->pdlClipId, first.co->iUniq);
    }
}

// by the clip's own rule: an even-odd frame with a hole by ALTERNATE, a
// winding star by WINDING (the fixed ALTERNATE of a clip of rectangles would
// fill the star's middle wrong).
TEST(EmfDraw, PathMadeClipIsRecordedWithItsFiguresAndRule) {
    // POINTFIX holds 28.4 fixed-point values, so a pixel is 16 units.
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    struct Case {
        const char* label;
        std::vector<std::vector<POINTFIX>> figures;
        ULONG rule;
        // The mode as the record stores it: 1 is ALTERNATE and 2 is WINDING. It must follow from
        // the clip's own rule above.
        DWORD polyFillMode;
    } cases[] = {
        {"an even-odd frame with a hole",
         {{fx(100, 100), fx(1000, 100), fx(1000, 1000), fx(100, 1000)},
          {fx(400, 400), fx(700, 400), fx(700, 700), fx(400, 700)}},
         FP_ALTERNATEMODE,
         1},
        {"a winding star",
         {{fx(550, 100), fx(820, 1000), fx(100, 440), fx(1000, 440), fx(280, 1000)}},
         FP_WINDINGMODE,
         2},
    };
    Region rows;
    // 900 rows of one pixel with uneven edges, the left from 100 to 106 and the right from 896 to
    // 900. The region is thus nothing like the figures, and a recorder that used the rows instead
    // would give a very different count of moves.
    for (LONG y = 100; y < 1000; ++y) rows.push_back(RECTL{100 + y % 7, y, 900 - y % 5, y + 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        CLIPOBJ* co = CreateClip(winplat::engine::MakePathClip(rows, c.figures, c.rule),
                                 POINTL{0, 0}, RECTL{0, 0, 4800, 6600});
        Path path;
        Rectangle(path, 10, 10, 1250, 990);
        BrushHolder brush(0x000000);
        EXPECT_TRUE(RecordEmfFillPath(page.get(), path.get(), co, brush.bo, nullptr, kCopyPen, 0));
        const auto recs = page.Records();
        DWORD mode = 0;
        size_t figures = 0;
        bool selected = false;
        // Looks at the records up to the clip's selection and stops there, since the fill that
        // follows has a path and a move of its own. The mode kept is the last one set before the
        // selection, the one that governs the clip path.
        for (const auto& r : recs) {
            if (r.type == EMR_SELECTCLIPPATH) {
                selected = true;
                break;
            }
            if (r.type == EMR_SETPOLYFILLMODE) mode = r.d(8);
            if (r.type == EMR_MOVETOEX) ++figures;
        }
        EXPECT_TRUE(selected);
        EXPECT_EQ(mode, c.polyFillMode);
        // Each figure begins with one move, so the frame with its hole gives two and the star
        // gives one.
        EXPECT_EQ(figures, c.figures.size());
        // Deleted by hand because ClipHolder builds its clip from a plain region, not from one
        // made with figures.
        DeleteClip(co);
    }
}

// The path spans x 50 to 300 and y 200 to 300, and the clip 100 to 400 both ways, so only the left
// side cuts it.
TEST(EmfDraw, RectangleClipOfAPathTakesOnlyTheSidesThePathCrosses) {
    RecordingPage page;
    Region r{{100, 100, 400, 400}};
    ClipHolder clip(&r);
    Path path;
    Rectangle(path, 50, 200, 300, 300);  // crosses the left side only
    BrushHolder brush(0x000000);
    EXPECT_TRUE(RecordEmfFillPath(page.get(), path.get(), clip.co, brush.bo, nullptr, kCopyPen, 0));
    const auto clips = OfType(page.Records(), EMR_INTERSECTCLIPRECT);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].l(8), 100);
    // The top side is not crossed and is recorded as 0, not as the clip's 100. Copying the clip's
    // rectangle unchanged would fail here.
    EXPECT_EQ(clips[0].l(12), 0);
}

TEST(EmfDraw, PensFromLineAttributes) {
    struct Case {
        const char* label;
        LINEATTRS la;
        std::vector<FLOAT_LONG> style;
        DWORD type;
        DWORD penStyle;
        DWORD width;
        std::vector<DWORD> entries;
    };
    // FLOAT_LONG is a union: cosmetic lines use the integer member for width and style, geometric
    // ones the float member. Filling the wrong member would hand over a bit pattern instead of a
    // length.
    FLOAT_LONG three{}, one{}, f3{}, f0{};
    three.l = 3;
    one.l = 1;
    f3.e = 3.7f;
    f0.e = 0.2f;
    LINEATTRS cosmetic{};
    cosmetic.elWidth.l = 1;
    LINEATTRS geometric{};
    geometric.fl = LA_GEOMETRIC;
    geometric.iJoin = JOIN_MITER;
    geometric.iEndCap = ENDCAP_BUTT;
    geometric.elWidth.e = 5.0f;
    geometric.eMiterLimit = 4.5f;
    // The cosmetic style {3, 1} becomes 72 and 24, or 24 pixels a unit, and its pen is written
    // with the geometric bit 0x10000 plus PS_USERSTYLE, 7. In 0x12200, 0x2000 is the mitre join
    // and 0x200 the flat end cap. The float lengths 3.7 and 0.2 become 3 and 1: fractions are
    // dropped, but a length does not fall to zero.
    const Case cases[] = {
        {"cosmetic solid", cosmetic, {}, EMR_CREATEPEN, 0, 1, {}},
        {"cosmetic {3, 1} at 600 dpi",
         cosmetic,
         {three, one},
         EMR_EXTCREATEPEN,
         0x10007,
         1,
         {72, 24}},
        {"geometric mitred butt", geometric, {}, EMR_EXTCREATEPEN, 0x12200, 5, {}},
        {"geometric styled", geometric, {f3, f0}, EMR_EXTCREATEPEN, 0x12207, 5, {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        LINEATTRS la = c.la;
        std::vector<FLOAT_LONG> style = c.style;
        // The style vector is a local copy that pstyle points into, so it must live until
        // CreateEmfPen returns. An empty style gives a null pointer and a count of 0, which means
        // a solid line.
        la.cstyle = ULONG(style.size());
        la.pstyle = style.empty() ? nullptr : style.data();
        const DWORD index = CreateEmfPen(page.get(), nullptr, &la, 0x112233);
        // The first object a page creates gets handle 1, because index 0 of an EMF handle table is
        // the metafile itself.
        EXPECT_EQ(index, 1u);
        const auto recs = page.Records();
        const auto pens = OfType(recs, c.type);
        ASSERT_EQ(pens.size(), 1u);
        // The plain pen record has style, width and colour at 12, 16 and 24. The extended one has
        // them at 28, 32 and 40, with the number of style entries at 48 and the entries after it,
        // so the two cannot share checks.
        if (c.type == EMR_CREATEPEN) {
            EXPECT_EQ(pens[0].d(12), c.penStyle);
            EXPECT_EQ(pens[0].d(16), c.width);
            EXPECT_EQ(pens[0].d(24), 0x112233u);
            continue;
        }
        EXPECT_EQ(pens[0].d(28), c.penStyle);
        EXPECT_EQ(pens[0].d(32), c.width);
        EXPECT_EQ(pens[0].d(36), 0u);  // BS_SOLID
        EXPECT_EQ(pens[0].d(40), 0x112233u);
        EXPECT_EQ(pens[0].d(48), DWORD(c.entries.size()));
        for (size_t i = 0; i < c.entries.size(); ++i)
            EXPECT_EQ(pens[0].d(52 + 4 * i), c.entries[i]);
        // The cosmetic lines leave iJoin at zero, which is the round join, and are passed over.
        // For the others the limit of 4.5 is recorded as the integer 4.
        if (c.la.iJoin == JOIN_MITER) {
            EXPECT_EQ(OfType(recs, EMR_SETMITERLIMIT).at(0).d(8), 4u);
        }
    }
}

// A realised brush of the vector and own-EMF modes: 8 x 8, rows of 0x55
// (or pixel values 0 and 1), the palette given.
std::vector<uint64_t> MakeBrush(DWORD format, DWORD hatch, const std::vector<DWORD>& palette) {
    const DWORD stride = BrushRowStride(format, 8);
    const DWORD data = stride * 8;
    // Storage in 64-bit units keeps the header aligned, and adding 7 before the division rounds
    // the byte count up to a full unit.
    std::vector<uint64_t> block((sizeof(RealizedBrush) + data + 4 * palette.size() + 7) / 8);
    auto* rb = reinterpret_cast<RealizedBrush*>(block.data());
    rb->width = rb->height = 8;
    rb->format = format;
    rb->dataBytes = data;
    rb->paletteCount = DWORD(palette.size());
    rb->paletteOffset = DWORD(sizeof(RealizedBrush) + data);
    rb->hatchStyle = hatch;
    // Both formats get the same picture. 0x55 has every second bit set starting with the second
    // pixel, and x & 1 gives the same 0, 1, 0, 1 as bytes.
    for (DWORD y = 0; y < 8; ++y)
        for (DWORD x = 0; x < stride; ++x)
            rb->rows()[y * stride + x] = format == kBrush1Bit ? 0x55 : BYTE(x & 1);
    for (DWORD i = 0; i < palette.size(); ++i) rb->SetPaletteEntry(i, palette[i]);
    return block;
}

TEST(EmfDraw, PatternBrushesAndTheirColourPairs) {
    struct Case {
        const char* label;
        DWORD format;
        DWORD hatch;
        DWORD create;
        bool pair;
        COLORREF bk, text;  // the colours written before the fill
    };
    // The palette is {0x0000FF, 0x00FF00} in all three cases. The hatch and the 8-bit pattern take
    // entry 0 as background and entry 1 as text; the 1-bit pattern takes them the other way round.
    // GDI hatch styles run from 0 to 5, so 2 gives a hatched brush and 6 falls back to the rows.
    const Case cases[] = {
        {"hatch", kBrush1Bit, 2, EMR_CREATEBRUSHINDIRECT, true, 0x0000FF, 0x00FF00},
        {"1-bit pattern", kBrush1Bit, 6, EMR_CREATEMONOBRUSH, true, 0x00FF00, 0x0000FF},
        {"8-bit pattern of two colours", kBrush8Bit, 6, EMR_CREATEDIBPATTERNBRUSHPT, true, 0x0000FF,
         0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingPage page;
        auto block = MakeBrush(c.format, c.hatch, {0x0000FF, 0x00FF00});
        BRUSHOBJ brush{};
        // With no solid colour, the recorder has to take the brush from the realised block in
        // pvRbrush.
        brush.iSolidColor = 0xFFFFFFFF;
        brush.pvRbrush = block.data();
        Path path;
        Rectangle(path, 10, 10, 90, 90);
        EXPECT_TRUE(
            RecordEmfFillPath(page.get(), path.get(), nullptr, &brush, nullptr, kCopyPen, 0));
        const auto recs = page.Records();
        const auto made = OfType(recs, c.create);
        ASSERT_EQ(made.size(), 1u);
        if (c.create == EMR_CREATEBRUSHINDIRECT) {
            EXPECT_EQ(made[0].d(12), DWORD(BS_HATCHED));
            // The hatch lines are drawn in palette entry 1, the same colour that is recorded as
            // the text colour.
            EXPECT_EQ(made[0].d(16), 0x00FF00u);
            EXPECT_EQ(made[0].d(20), 2u);
        } else if (c.create == EMR_CREATEMONOBRUSH) {
            EXPECT_EQ(made[0].d(12), 2u);   // DIB_PAL_INDICES
            // 40 bytes are a bitmap header with no colour table. The two colours come from the
            // text and background colours at the time of the fill, which is why these must be
            // written before it.
            EXPECT_EQ(made[0].d(20), 40u);  // the header alone
        }
        const auto bk = OfType(recs, EMR_SETBKCOLOR);
        const auto text = OfType(recs, EMR_SETTEXTCOLOR);
        // One record of each colour before the fill and one after it. The second pair returns to
        // white background and black text, so later records do not inherit the brush's colours.
        ASSERT_EQ(bk.size(), 2u);
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(bk[0].d(8), c.bk);
        EXPECT_EQ(text[0].d(8), c.text);
        // Put back afterwards.
        EXPECT_EQ(bk[1].d(8), 0xFFFFFFu);
        EXPECT_EQ(text[1].d(8), 0u);
    }
}

TEST(EmfDraw, FailedWritesFailNoDrawingCall) {
    RecordingPage page;
    BrushHolder brush(0);
    Path path;
    Rectangle(path, 1, 1, 5, 5);
    // From here on, writes to the page file fail with a full disk. The application's drawing calls
    // must still succeed, and the failure is kept in emfWriteError instead of the thread's last
    // error, which stays at the 5 set below.
    winplat::test::FailWrites("EMF00001", ERROR_DISK_FULL);
    SetLastError(5);
    EXPECT_TRUE(RecordEmfLineTo(page.get(), nullptr, brush.bo, 0, 0, 5, 5, nullptr, kCopyPen));
    EXPECT_TRUE(RecordEmfFillPath(page.get(), path.get(), nullptr, brush.bo, nullptr, kCopyPen, 0));
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_EQ(page->emfWriteError, DWORD(ERROR_DISK_FULL));
    // The faults are cleared before the records are read back, so that the reading does not meet
    // the injected error.
    winplat::test::ResetFaults();
    // Nothing of the failed records reached the file.
    EXPECT_TRUE(page.Records().empty());
}

// A closed page is no error for the caller: both recorders return TRUE and leave the file as it
// was.
TEST(EmfDraw, RecordersWithoutAnOpenPageRecordNothing) {
    RecordingPage page;
    page->emfPageOpen = 0;
    BrushHolder brush(0);
    Path path;
    Rectangle(path, 1, 1, 5, 5);
    EXPECT_TRUE(RecordEmfLineTo(page.get(), nullptr, brush.bo, 0, 0, 5, 5, nullptr, kCopyPen));
    EXPECT_TRUE(RecordEmfFillPath(page.get(), path.get(), nullptr, brush.bo, nullptr, kCopyPen, 0));
    // The page is marked open again before its records are read, so the closed state covers just
    // the two drawing calls.
    page->emfPageOpen = 1;
    EXPECT_TRUE(page.Records().empty());
}

// The layout scale needs the model's paper table.
class EmfLayoutScale : public ::testing::Test {
  protected:
    // Runs before each test of the fixture and skips it if the sample models are not there, so a
    // machine without them reports a skip, not a failure.
    void SetUp() override { SKIP_WITHOUT_SAMPLE_MODELS(); }
};

// Letter at 600 dpi on the model: 4900 x 6400 printable dots, page and sheet
// alike.
TEST_F(EmfLayoutScale, PagesPerSheetAndFitToPaper) {
    PrinterSandbox box("LX4535.SPC");
    // The settings that few rows need. The defaults describe a portrait page with no gutter, no
    // tiles and the model's own booklet margin, so a row names just what differs.
    struct More {
        WORD gutter = 0;  // dots a side
        WORD columns = 0, rows = 0, overlap = 0;
        // The page of this row is landscape in a job whose first page was
        // portrait, and the job's rule for such pages.
        bool landscapePage = false;
        // As the rows below use it, 0 turns a landscape page left, 1 turns it right and 2 leaves
        // it unturned. Both turns give the same scale; 2 makes it smaller.
        WORD mixed = 0;
        // The model's booklet flags with bit 0x80: no 4 % margin.
        bool fullBooklet = false;
    };
    struct Case {
        const char* label;
        WORD layout;
        WORD pages;
        SHORT scale;
        More more = {};
    };
    // Percentages are cut to whole numbers before the margin of 4 is taken off, and the tighter
    // direction wins. With a gutter of 300, half the sheet is 3200 - 300 = 2900 dots; 290000 /
    // 4900 gives 59, less 4 is 55. Unturned, 290000 / 6400 gives 45, less 4 is 41. The 3x3 poster
    // loses two overlaps: (14700 - 200) x 100 / 4900 gives 295, less than the 296 down the sheet.
    // A poster with no rows stays at 100.
    const Case cases[] = {
        {"4-up on the same paper", 1, 4, 46},
        {"fit to the same paper", 8, 0, 100},
        {"no layout", 0, 0, 100},
        {"zoom", 16, 0, 73},
        // Two cells across the turned sheet: 6400 / 2 / 4900 less 4.
        {"2-up", 1, 2, 61},
        {"2-up, a landscape page turned left", 1, 2, 61, {.landscapePage = true, .mixed = 0}},
        {"2-up, a landscape page turned right", 1, 2, 61, {.landscapePage = true, .mixed = 1}},
        // Not turned, the page's 6400 runs across half the sheet's 6400.
        {"2-up, a landscape page not turned", 1, 2, 46, {.landscapePage = true, .mixed = 2}},
        // Whole numbers: 640000 / 2 / 4900 = 65, less 4.
        {"booklet", 2, 0, 61},
        {"booklet with a gutter", 2, 0, 55, {.gutter = 300}},
        {"booklet, a landscape page turned left", 2, 0, 61, {.landscapePage = true, .mixed = 0}},
        {"booklet, a landscape page not turned", 2, 0, 46, {.landscapePage = true, .mixed = 2}},
        {"booklet, a landscape page not turned, with a gutter",
         2,
         0,
         41,
         {.gutter = 300, .landscapePage = true, .mixed = 2}},
        {"booklet without the margin", 2, 0, 65, {.fullBooklet = true}},
        {"poster 2x2", 4, 0, 200, {.columns = 2, .rows = 2}},
        // min((9800 - 100) x 100 / 4900, (12800 - 100) x 100 / 6400).
        {"poster 2x2 overlapping", 4, 0, 197, {.columns = 2, .rows = 2, .overlap = 100}},
        // Tiles of unequal counts stand on the turned sheet: 6400 x 100 /
        // 4900 across, (9800 - 100) x 100 / 6400 down.
        {"poster 1x2 overlapping", 4, 0, 130, {.columns = 1, .rows = 2, .overlap = 100}},
        {"poster 2x1 overlapping", 4, 0, 130, {.columns = 2, .rows = 1, .overlap = 100}},
        {"poster 3x3 overlapping", 4, 0, 295, {.columns = 3, .rows = 3, .overlap = 100}},
        {"poster without rows", 4, 0, 100, {.columns = 2, .rows = 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new context for each row, so no layout or orientation carries over from the row
        // before.
        BareContext ctx(box.printer());
        ctx->devmode.dm.dmPaperSize = 1;
        ctx->devmode.dm.dmOrientation = DMORIENT_PORTRAIT;
        ctx->devmode.dm.dmPrintQuality = 600;
        PrivateDevmode& p = ctx->devmode.priv;
        p.layoutMode = c.layout;
        p.pagesPerSheet = c.pages;
        // Set for all rows, though just the zoom layout may show it: a 73 in any other row would
        // mean that the layout mode was ignored.
        p.zoomPercent = 73;
        // Zero asks for the page's own paper. The snapshot resolves it to paper 1, as checked
        // after the capture, so the scale is computed between equal sheets.
        p.outputPaperSize = 0;
        p.bookletGutter = c.more.gutter;
        p.posterColumns = c.more.columns;
        p.posterRows = c.more.rows;
        p.posterOverlap = c.more.overlap;
        // N-up and booklet each have their own setting. Giving both the same value lets one field
        // of the table serve both layouts.
        p.nupMixedOrientation = p.bookletMixedOrientation = c.more.mixed;
        // The order of the steps matters: the snapshot is taken while the devmode is still
        // portrait, and the flag and orientation are changed afterwards. Turning the page first
        // would make the snapshot landscape too, and the landscape rows would no longer test a
        // page that differs from its job.
        CaptureLayoutSnapshot(ctx.get());
        EXPECT_EQ(ctx->layout.outputPaperSize, 1);
        if (c.layout == 2) {
            EXPECT_EQ(ctx->layout.bookletFlags & 0x80, 0u) << "the model keeps the margin";
        }
        // Set in the snapshot, not in the devmode, and after the check that the model leaves the
        // bit clear. The scale then goes from 61 to 65, the full 640000 / 2 / 4900 without the
        // margin.
        if (c.more.fullBooklet) ctx->layout.bookletFlags |= 0x80;
        // A later page turned by the application: the snapshot stays the
        // first page's.
        if (c.more.landscapePage) ctx->devmode.dm.dmOrientation = DMORIENT_LANDSCAPE;
        ComputeLayoutScale(ctx.get());
        EXPECT_EQ(ctx->layout.scalePercent, c.scale);
    }
}

}  // namespace
}  // namespace pclscript::test
