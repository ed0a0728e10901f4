// Paths and lines: the bytes of the line and path writers (point types,
// clamps, absolute and clamped forms, long runs split), the paint per clip,
// the hooks' refusals and no-ops, figures far past the page cut before they
// are written, the raster thickening of thin strokes and lines, and raster
// pattern fills and pens aligned to the page.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/pclxl/path.h"
#include "pclscript/render/paths.h"
#include "pclscript/tests/blit_test_util.h"
#include "pclscript/tests/draw_test_util.h"

namespace pclscript {
namespace {

using test::AttrOf;
using test::Bitmap;
using test::Bytes;
using test::CaptureContext;
using test::Hex;
using test::OpsOf;
using test::ValidBody;
using test::VectorPage;

// The absolute and relative forms of a list are separate operators, so a test that counts one code
// also shows which form the writer chose. The two attribute ids below are looked up in the
// operators parsed back from a body.
constexpr uint8_t kLinePathOp = 0x9B;
constexpr uint8_t kLineRelPathOp = 0x9D;
constexpr uint8_t kBezierPathOp = 0x93;
constexpr uint8_t kBezierRelPathOp = 0x95;
constexpr uint8_t kPaintPathOp = 0x86;
constexpr uint8_t kAttrPointType = 0x50;
constexpr uint8_t kAttrNumberOfPoints = 0x4D;

// Compares the exact bytes WriteLine produces, which pins down both the clamping and the choice
// between a relative and an absolute end. In the second case x2 = 40000 is cut to 32767 first, so
// the delta 32767 - 0 still fits sint16 and the line stays relative. In the third, 30000 - -30000
// = 60000 exceeds 32767 although both ends are within the limits, so the end has to go out as an
// absolute point.
TEST(PclxlLine, Bytes) {
    struct Case {
        const char* label;
        LONG x1, y1, x2, y2;
        const char* bytes;
    } cases[] = {
        {"a point: cursor, zero delta", 10, 10, 10, 10,
         "85 D0 0A 0A F8 4C 6B D3 00 00 00 00 F8 45 9D 86"},
        {"40,000 pixels long: the end is clamped, the delta stays positive", 0, 0, 40000, 0,
         "85 D0 00 00 F8 4C 6B D3 FF 7F 00 00 F8 45 9D 86"},
        {"a delta beyond sint16 goes absolute", -30000, 5, 30000, 5,
         "85 D3 D0 8A 05 00 F8 4C 6B D3 30 75 05 00 F8 45 9B 86"},
        {"a cursor beyond a byte is uint16", 300, 2, 290, 2,
         "85 D1 2C 01 02 00 F8 4C 6B D3 F6 FF 00 00 F8 45 9D 86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        ASSERT_TRUE(WriteLine(ctx.get(), c.x1, c.y1, c.x2, c.y2));
        EXPECT_EQ(Hex(ctx.Take()), c.bytes);
        EXPECT_TRUE(ValidBody(ctx.Body(), true));
    }
}

// One point type serves a whole list: the widest delta sets the size, and a single negative delta
// makes every coordinate signed. With 200 and -1 in the same list, a signed byte cannot hold 200
// and an unsigned type cannot hold -1, which leaves type 3. The pairs -128/-129 and 127/200 sit on
// either side of the byte limits.
TEST(PclxlPath, PointTypeOfABatch) {
    struct Case {
        const char* label;
        std::vector<POINTL> points;  // after a start at (100, 100)
        int type;
    } cases[] = {
        {"deltas 0..127", {{110, 120}, {237, 120}, {237, 247}}, 0},
        {"one delta of -1", {{110, 120}, {109, 120}}, 1},
        {"-128 still fits a signed byte", {{110, 120}, {-18, 120}}, 1},
        {"200 alone needs uint16", {{300, 100}, {300, 110}}, 2},
        {"200 with -1", {{300, 100}, {299, 100}}, 3},
        {"-129", {{110, 120}, {-19, 120}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        test::Path path;
        path.Move(100, 100).Lines(c.points);
        ASSERT_TRUE(WritePath(ctx.get(), path.get()));
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(ctx.Body(), true, &r));
        const auto ops = OpsOf(r, kLineRelPathOp);
        // The run must come out as one operator, and the assertion stops the test before ops[0] is
        // read from an empty list.
        ASSERT_EQ(ops.size(), 1u);
        ASSERT_NE(AttrOf(ops[0], kAttrPointType), nullptr);
        EXPECT_EQ(AttrOf(ops[0], kAttrPointType)->ints[0], c.type);
        // Each point has two coordinates of one byte (types 0 and 1) or two bytes (types 2 and 3).
        // Three points of type 0 take 3 x 2 = 6 bytes, two points of type 3 take 2 x 4 = 8.
        EXPECT_EQ(ops[0].dataLength, c.points.size() * (c.type < 2 ? 2 : 4));
    }
}

// The deltas are (10, 0), (0, 10) and (-10, 0); the last one forces signed bytes for the whole
// list. The closing edge back to (10, 10) is not sent as a fourth point but as the operator that
// ends the expected bytes, so the data is 3 x 2 = 6 bytes long.
TEST(PclxlPath, ClosedRectangleIsOneRelativeList) {
    CaptureContext ctx;
    test::Path path;
    path.Move(10, 10).Lines({{20, 10}, {20, 20}, {10, 20}}).Close();
    ASSERT_TRUE(WritePath(ctx.get(), path.get()));
    EXPECT_EQ(
        Hex(ctx.Take()),
        "85 D0 0A 0A F8 4C 6B C0 03 F8 4D C0 01 F8 50 9D FA 06 00 00 00 0A 00 00 0A F6 00 84");
    EXPECT_TRUE(ValidBody(ctx.Body(), false));
}

// Batches handed out one by one, as the engine's enumeration does.
struct FakeBatches {
    // The PATHDATA entries only point at their coordinates, so the vectors they were built from
    // must outlive the enumeration.
    std::vector<PATHDATA> batches;
    size_t next = 0;
    // Returns TRUE while another batch follows, so the last batch arrives together with FALSE and
    // the reader must still process it. There is no bounds check: the list must not be empty, and
    // Next must not be called again after it has returned FALSE.
    static BOOL Next(void* self, PATHDATA* pd) {
        auto* f = static_cast<FakeBatches*>(self);
        *pd = f->batches[f->next++];
        return f->next < f->batches.size();
    }
};

// Each Bézier curve takes three points, two controls and an end, and starts where the last one
// stopped. Four points leave one over, which cannot be written as a curve, so the writer has to
// fail rather than drop or invent points. The batches are built by hand to get such a count in.
TEST(PclxlPath, BezierRunsNotOfThreeFail) {
    std::vector<POINTFIX> start = {test::Fix(0, 0)};
    std::vector<POINTFIX> four = {test::Fix(1, 1), test::Fix(2, 2), test::Fix(3, 3),
                                  test::Fix(4, 4)};
    CaptureContext ctx;
    FakeBatches f;
    f.batches = {PATHDATA{PD_BEGINSUBPATH, 1, start.data()},
                 PATHDATA{PD_BEZIERS, ULONG(four.size()), four.data()}};
    // Clears the thread's last error, so that a value left by an earlier call cannot satisfy the
    // check below.
    SetLastError(0);
    EXPECT_FALSE(WritePathBatches(ctx.get(), &FakeBatches::Next, &f));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// One coordinate that does not fit turns the curve absolute. In the third case the control points
// are measured from the curve's start: 0 - -30000 = 30000 fits sint16, but 10000 - -30000 = 40000
// does not, although the step from the first control point to the second is only 10000. The second
// case goes absolute for a control point beyond the limits, while WriteLine above clamps such an
// end and stays relative.
TEST(PclxlPath, BezierForms) {
    struct Case {
        const char* label;
        POINTL start;
        std::vector<POINTL> points;
        uint8_t op;
        size_t count;
    } cases[] = {
        {"small deltas: one relative list",
         {10, 10},
         {{20, 0}, {30, 20}, {40, 10}},
         kBezierRelPathOp,
         1},
        {"a control point beyond the limits: absolute Béziers",
         {10, 10},
         {{40000, 10}, {30, 20}, {40, 10}},
         kBezierPathOp,
         1},
        {"a delta beyond sint16 from the Bézier's start",
         {-30000, 0},
         {{0, 0}, {10000, 0}, {30000, 0}},
         kBezierPathOp,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        test::Path path;
        path.Move(c.start.x, c.start.y).Beziers(c.points);
        ASSERT_TRUE(WritePath(ctx.get(), path.get()));
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(ctx.Body(), true, &r));
        EXPECT_EQ(OpsOf(r, c.op).size(), c.count);
        if (c.op == kBezierPathOp) {
            // Absolute points: the end point is where the driver thinks it is.
            const auto ops = OpsOf(r, c.op);
            // A curve sent as absolute points carries its end in attribute 0x45, so it can be read
            // here without unpacking list data.
            const pclxl::Attribute* end = AttrOf(ops.back(), 0x45);
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end->ints[0], c.points.back().x);
            EXPECT_EQ(end->ints[1], c.points.back().y);
        }
    }
}

// The choice of form holds for the path as a whole, not for each figure. The first step from
// -30000 to 30000 is 60000, beyond sint16, and from then on even the step of 10 in the second
// figure has to be absolute.
TEST(PclxlPath, AbsoluteOnceADeltaLeavesSint16) {
    CaptureContext ctx;
    test::Path path;
    path.Move(-30000, 0).Lines({{30000, 0}, {30010, 5}});
    path.Move(100, 100).Lines({{110, 100}});
    ASSERT_TRUE(WritePath(ctx.get(), path.get()));
    pclxl::Result r;
    ASSERT_TRUE(ValidBody(ctx.Body(), true, &r));
    EXPECT_EQ(OpsOf(r, kLineRelPathOp).size(), 0u);
    // The first figure's list as absolute points (all positive: uint16),
    // and the second figure's single point, though its delta is small.
    const auto abs = OpsOf(r, kLinePathOp);
    // One operator per figure. The start at -30000 is set through the cursor and is not in the
    // first list, so its sign does not count: the list holds only (30000, 0) and (30010, 5), which
    // gives the unsigned type 2.
    ASSERT_EQ(abs.size(), 2u);
    ASSERT_NE(AttrOf(abs[0], kAttrPointType), nullptr);
    EXPECT_EQ(AttrOf(abs[0], kAttrPointType)->ints[0], 2);
}

// A list holds at most 65,535 points. The polyline splits as 65535 + 4465 = 70000. For curves the
// same limit works because 65535 = 3 x 21845 ends on a whole curve; the first batch of 74,997
// points leaves 74997 - 65535 = 9462 for its second list. The last case sits exactly on the limit
// and must not be followed by an empty list.
TEST(PclxlPath, LongRunsSplitIntoLists) {
    struct Case {
        const char* label;
        bool bezier;
        ULONG points;
        std::vector<int64_t> counts;
    } cases[] = {
        {"a 70,000-point polyline", false, 70000, {65535, 4465}},
        // The engine hands the first run with the start point, cut to whole
        // curves: 74,997 points, then the last curve on its own.
        {"75,000 Bézier points, cut at a multiple of 3", true, 75000, {65535, 9462, 3}},
        {"exactly 65,535 points", false, 65535, {65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        test::Path path;
        path.Move(0, 0);
        std::vector<POINTL> pts;
        // The coordinates cycle through 0..99 and 0..6, so no delta is larger than 99 either way.
        // That keeps every run relative, and the split depends on the number of points alone.
        for (ULONG i = 0; i < c.points; ++i) pts.push_back(POINTL{LONG(i % 100), LONG(i % 7)});
        if (c.bezier) {
            path.Beziers(pts);
        } else {
            path.Lines(pts);
        }
        ASSERT_TRUE(WritePath(ctx.get(), path.get()));
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(ctx.Body(), true, &r));
        const auto ops = OpsOf(r, c.bezier ? kBezierRelPathOp : kLineRelPathOp);
        std::vector<int64_t> counts;
        for (const auto& op : ops) counts.push_back(AttrOf(op, kAttrNumberOfPoints)->ints[0]);
        EXPECT_EQ(counts, c.counts);
    }
}

// The same path is painted once for each rectangle run sent as a clip, or once in all when the
// clip goes out as a path. In the second region the bands are rows 0-40, 40-50 and 50-80. The two
// pieces at x 0-100 down to row 50 join into one run, the rectangle at 200-300 is the second, and
// the piece at rows 50-80 starts a third, since the rectangle beside it came in between.
TEST(PclxlPath, PaintPerClip) {
    struct Case {
        const char* label;
        std::vector<RECTL> region;
        bool perRect;  // the rectangle runs rather than the clip path
        size_t clipRects;
        size_t paints;
    } cases[] = {
        {"two stacked rectangles: one run", {{0, 0, 100, 50}, {0, 50, 100, 80}}, true, 1, 1},
        {"a run broken by a rectangle beside it",
         {{0, 0, 100, 80}, {200, 40, 300, 50}},
         true,
         3,
         3},
        {"a complex clip goes out as a path", {{0, 0, 100, 80}, {200, 40, 300, 50}}, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        test::Path path;
        path.Move(10, 10).Lines({{60, 60}});
        CLIPOBJ* clip = winplat::engine::CreateClip(&c.region, RECTL{0, 0, 300, 80});
        // Stacked rectangles of equal width can collapse into one when the clip is built. The clip
        // is then no longer complex, and the per-rectangle function is only called here for
        // complex ones.
        if (c.perRect && clip->iDComplexity != DC_COMPLEX) {
            // The engine merged the region: the plain rectangle form.
            EXPECT_EQ(PaintPathClipped(ctx.get(), path.get(), clip), 1);
        } else if (c.perRect) {
            // Called directly, because PaintPathClipped sends this same complex region as a clip
            // path, as the third case shows.
            EXPECT_EQ(PaintPathPerClipRect(ctx.get(), path.get(), clip), 1);
        } else {
            EXPECT_EQ(PaintPathClipped(ctx.get(), path.get(), clip), 1);
        }
        winplat::engine::DeleteClip(clip);
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(ctx.Body(), true, &r));
        EXPECT_EQ(OpsOf(r, 0x68).size(), c.clipRects);
        EXPECT_EQ(OpsOf(r, kPaintPathOp).size(), c.paints);
        if (!c.perRect) {
            EXPECT_EQ(OpsOf(r, 0x62).size(), 1u) << "the path made the clip";
        }
    }
}

// The context remembers the clip path it sent last. A second paint under the same clip then writes
// only the path and its paint, so its output must be shorter than the first, and the whole body
// must hold one clip path for two paints.
TEST(PclxlPath, SameClipPathIsNotSentTwice) {
    CaptureContext ctx;
    const std::vector<RECTL> region = {{0, 0, 100, 80}, {200, 40, 300, 50}};
    CLIPOBJ* clip = winplat::engine::CreateClip(&region, RECTL{0, 0, 300, 80});
    test::Path path;
    path.Move(10, 10).Lines({{60, 60}});
    EXPECT_EQ(PaintPathClipped(ctx.get(), path.get(), clip), 1);
    // Take hands over what was written since the previous Take, while Body still returns
    // everything, which is why both paints can be counted below.
    const size_t first = ctx.Take().size();
    EXPECT_EQ(PaintPathClipped(ctx.get(), path.get(), clip), 1);
    EXPECT_LT(ctx.Take().size(), first);
    winplat::engine::DeleteClip(clip);
    pclxl::Result r;
    ASSERT_TRUE(ValidBody(ctx.Body(), true, &r));
    EXPECT_EQ(OpsOf(r, 0x62).size(), 1u);
    EXPECT_EQ(OpsOf(r, kPaintPathOp).size(), 2u);
}

// The four hooks with a given mix on a vector page.
enum class Hook { kStroke, kFill, kStrokeAndFill, kLine };

// Maps one set of arguments onto the driver's entry points, with a null clip and the brush origin
// at zero. For kStrokeAndFill the one brush serves as both pen and fill. For kLine the path and
// the line attributes are ignored and a fixed line from (10, 10) to (50, 60) is drawn.
BOOL CallHook(Hook h, SURFOBJ* so, PATHOBJ* po, BRUSHOBJ* brush, LINEATTRS* la, MIX mix) {
    POINTL org{0, 0};
    switch (h) {
        case Hook::kStroke:
            return DrvStrokePath(so, po, nullptr, nullptr, brush, &org, la, mix);
        case Hook::kFill:
            return DrvFillPath(so, po, nullptr, brush, &org, mix, FP_ALTERNATEMODE);
        case Hook::kStrokeAndFill:
            return DrvStrokeAndFillPath(so, po, nullptr, nullptr, brush, la, brush, &org, mix,
                                        FP_ALTERNATEMODE);
        case Hook::kLine:
            return DrvLineTo(so, nullptr, brush, 10, 10, 50, 60, nullptr, mix);
    }
    // Reached only for a value outside the enumeration.
    return FALSE;
}

// Tells apart three outcomes. R2_NOP leaves the page as it is, so the hook reports TRUE and writes
// nothing. A refusal returns FALSE, and it too must leave the body empty, since the drawing is
// then done by other means and half-written operators would stay in the page. A drawn figure
// returns TRUE with a body that is not empty.
TEST(PathHooks, NopAndRefusals) {
    BRUSHOBJ* solid = winplat::engine::CreateSolidBrush(0x000000);
    BRUSHOBJ* hatch = winplat::engine::CreateHatchBrush(HS_CROSS, 0, 0xFFFFFF);
    FLOAT_LONG styles[9] = {};
    for (auto& s : styles) s.l = 3;
    LINEATTRS plain{};
    // With no flags set the pen is cosmetic and its width is the integer member l; a geometric pen
    // uses the floating-point member e instead, as in the far-figure test below.
    plain.elWidth.l = 1;
    LINEATTRS styled = plain;
    styled.cstyle = 9;
    styled.pstyle = styles;
    // A MIX holds the foreground operation in its low byte and the background operation in the
    // next one; both are set alike here.
    const MIX nop = R2_NOP | (R2_NOP << 8);
    const MIX copy = R2_COPYPEN | (R2_COPYPEN << 8);
    struct Case {
        const char* label;
        Hook hook;
        BRUSHOBJ* brush;
        LINEATTRS* la;
        MIX mix;
        BOOL result;
        bool writes;
    } cases[] = {
        {"stroke with R2_NOP", Hook::kStroke, solid, &plain, nop, TRUE, false},
        {"fill with R2_NOP", Hook::kFill, solid, &plain, nop, TRUE, false},
        {"stroke and fill with R2_NOP", Hook::kStrokeAndFill, solid, &plain, nop, TRUE, false},
        {"line with R2_NOP", Hook::kLine, solid, &plain, nop, TRUE, false},
        {"pattern pen", Hook::kStroke, hatch, &plain, copy, FALSE, false},
        {"pattern fill", Hook::kFill, hatch, &plain, copy, FALSE, false},
        {"nine dashes", Hook::kStroke, solid, &styled, copy, FALSE, false},
        {"a solid stroke", Hook::kStroke, solid, &plain, copy, TRUE, true},
        {"a solid fill", Hook::kFill, solid, &plain, copy, TRUE, true},
        {"a line", Hook::kLine, solid, &plain, copy, TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new page for each case, so that the body holds only what this one call wrote.
        VectorPage page;
        test::Path path;
        path.Move(10, 10).Lines({{50, 10}, {50, 50}}).Close();
        EXPECT_EQ(CallHook(c.hook, &page.surface, path.get(), c.brush, c.la, c.mix), c.result);
        const Bytes body = page.ctx.Body();
        EXPECT_EQ(!body.empty(), c.writes);
        EXPECT_TRUE(ValidBody(body, false));
    }
    winplat::engine::DeleteBrush(solid);
    winplat::engine::DeleteBrush(hatch);
}

TEST(PathHooks, InvertingMix) {
    // R2_NOT: a stroke becomes an XOR with a white pen; a line keeps the
    // inverting ROP with the brush's own colour.
    struct Case {
        const char* label;
        Hook hook;
        // 0x5A is pattern XOR destination: with a white pen each destination byte d becomes d ^
        // 0xFF, its inverse. 0x55 inverts the destination without using the pen at all, so the pen
        // may keep its own colour.
        int rop;
        std::vector<int64_t> penRgb;
    } cases[] = {
        {"stroke", Hook::kStroke, 0x5A, {0xFF, 0xFF, 0xFF}},
        {"line", Hook::kLine, 0x55, {0x10, 0x20, 0x30}},
    };
    // A COLORREF keeps red in its lowest byte, so 0x302010 is red 0x10, green 0x20 and blue 0x30,
    // the order expected in penRgb.
    BRUSHOBJ* brush = winplat::engine::CreateSolidBrush(0x302010);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VectorPage page;
        test::Path path;
        path.Move(10, 10).Lines({{50, 10}});
        LINEATTRS la{};
        la.elWidth.l = 1;
        EXPECT_EQ(CallHook(c.hook, &page.surface, path.get(), brush, &la, R2_NOT | (R2_NOT << 8)),
                  TRUE);
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(page.ctx.Body(), false, &r));
        const auto rops = OpsOf(r, 0x7B);
        ASSERT_EQ(rops.size(), 1u);
        EXPECT_EQ(AttrOf(rops[0], 0x2C)->ints[0], c.rop);
        const auto pens = OpsOf(r, 0x79);
        ASSERT_EQ(pens.size(), 1u);
        ASSERT_NE(AttrOf(pens[0], 0x0B), nullptr);
        EXPECT_EQ(std::vector<int64_t>(AttrOf(pens[0], 0x0B)->bytes.begin(),
                                       AttrOf(pens[0], 0x0B)->bytes.end()),
                  c.penRgb);
    }
    winplat::engine::DeleteBrush(brush);
}

// With kCapModeBit10 in the model's capabilities, one paint operator both fills and strokes the
// figure. Without it the figure is painted twice. Pen and fill have different colours here, so the
// hook is called directly rather than through CallHook, which passes one brush for both.
TEST(PathHooks, StrokeAndFillPasses) {
    struct Case {
        const char* label;
        DWORD caps;
        size_t paints;
    } cases[] = {
        {"pen and brush in one paint", kCapModeBit10, 1},
        {"fill, then the stroke", 0, 2},
    };
    BRUSHOBJ* pen = winplat::engine::CreateSolidBrush(0x0000FF);
    BRUSHOBJ* fill = winplat::engine::CreateSolidBrush(0x00FF00);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VectorPage page;
        page.ctx->modelCaps = c.caps;
        test::Path path;
        path.Move(10, 10).Lines({{50, 10}, {50, 50}}).Close();
        LINEATTRS la{};
        la.elWidth.l = 1;
        POINTL org{0, 0};
        EXPECT_EQ(DrvStrokeAndFillPath(&page.surface, path.get(), nullptr, nullptr, pen, &la, fill,
                                       &org, R2_COPYPEN | (R2_COPYPEN << 8), FP_WINDINGMODE),
                  TRUE);
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(page.ctx.Body(), false, &r));
        EXPECT_EQ(OpsOf(r, kPaintPathOp).size(), c.paints);
    }
    winplat::engine::DeleteBrush(pen);
    winplat::engine::DeleteBrush(fill);
}

// Neither case may write a byte, but the results differ: an aborted job reports failure to the
// caller, while drawing with no page open counts as done.
TEST(PathHooks, AbortedOrOutsideAPage) {
    struct Case {
        const char* label;
        DWORD jobFlags;
        BOOL result;
    } cases[] = {
        {"aborted job", kJobPageOpen | kJobAborted, FALSE},
        {"no page open", 0, TRUE},
    };
    BRUSHOBJ* solid = winplat::engine::CreateSolidBrush(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VectorPage page;
        page.ctx->jobFlags = c.jobFlags;
        EXPECT_EQ(DrvLineTo(&page.surface, nullptr, solid, 0, 0, 5, 5, nullptr, R2_COPYPEN),
                  c.result);
        EXPECT_TRUE(page.ctx.Body().empty());
    }
    winplat::engine::DeleteBrush(solid);
}

// A raster band: a white 24-bit bitmap drawn by the engine for the driver.
class RasterBand {
  public:
    // The hooks find their context through the surface's dhpdev, so the bitmap has to point at it
    // before any drawing. The context is declared before the bitmap and is therefore destroyed
    // after it, so that pointer stays valid for the bitmap's whole life.
    RasterBand(LONG w, LONG h) : bitmap(w, h, BMF_24BPP) {
        ctx->rasterMode = 1;
        ctx->jobFlags = kJobPageOpen;
        bitmap.so()->dhpdev = reinterpret_cast<DHPDEV>(ctx.get());
    }
    // Looking at the first component is enough, because these tests only draw black, or XOR white
    // with white, and so leave the three components equal.
    bool Black(LONG x, LONG y) const { return bitmap.Rgb(x, y)[0] == 0; }
    // Counts over the full height of one column, so a stray mark far from the line is found as
    // well.
    int InkedRows(LONG x) const {
        int n = 0;
        for (LONG y = 0; y < bitmap.so()->sizlBitmap.cy; ++y) n += Black(x, y);
        return n;
    }
    int InkedColumns(LONG y) const {
        int n = 0;
        for (LONG x = 0; x < bitmap.so()->sizlBitmap.cx; ++x) n += Black(x, y);
        return n;
    }
    CaptureContext ctx;
    Bitmap bitmap;
};

TEST(RasterLines, WidenedOnceWithinTheBand) {
    // XOR with white: a pixel drawn twice would come back white.
    BRUSHOBJ* white = winplat::engine::CreateSolidBrush(0xFFFFFF);
    struct Case {
        const char* label;
        LONG x1, y1, x2, y2;
        LONG probeX, probeY;  // a pixel on the line
        // From 10 to 40 without the last pixel gives 30 columns, and from 5 to 30 gives 25 rows.
        // In the middle of the band the line gets a second row or column. On row 49 or column 63
        // there is no room for it, and the second copy must not land on the first, where the XOR
        // would turn the black pixels white again.
        int rows, columns;    // inked rows at probeX, inked columns at probeY
    } cases[] = {
        // The engine leaves out a line's last pixel.
        {"horizontal in the middle: two rows", 10, 20, 40, 20, 25, 20, 2, 30},
        {"horizontal on the band's last row: once", 10, 49, 40, 49, 25, 49, 1, 30},
        {"vertical in the middle: two columns", 30, 5, 30, 30, 30, 10, 25, 2},
        {"vertical on the last column: once", 63, 5, 63, 30, 63, 10, 25, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterBand band(64, 50);
        EXPECT_TRUE(DrvLineTo(band.bitmap.so(), nullptr, white, c.x1, c.y1, c.x2, c.y2, nullptr,
                              R2_XORPEN | (R2_XORPEN << 8)));
        EXPECT_TRUE(band.Black(c.probeX, c.probeY));
        EXPECT_EQ(band.InkedRows(c.probeX), c.rows);
        EXPECT_EQ(band.InkedColumns(c.probeY), c.columns);
    }
    winplat::engine::DeleteBrush(white);
}

TEST(RasterStrokes, ThinPenThickened) {
    BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0x000000);
    LINEATTRS la{};
    la.elWidth.l = 1;
    POINTL org{0, 0};
    RasterBand band(64, 50);
    test::Path path;
    path.Move(10, 20).Lines({{50, 20}});
    EXPECT_TRUE(DrvStrokePath(band.bitmap.so(), path.get(), nullptr, nullptr, black, &org, &la,
                              R2_COPYPEN | (R2_COPYPEN << 8)));
    EXPECT_EQ(band.InkedRows(30), 2);

    // A stroke that misses the band draws nothing and succeeds.
    RasterBand other(64, 50);
    // The figure lies at row 5000 of a band with 50 rows. TRUE is what matters here, as FALSE
    // would mean that the stroke was refused.
    test::Path far;
    far.Move(10, 5000).Lines({{50, 5000}});
    EXPECT_EQ(DrvStrokePath(other.bitmap.so(), far.get(), nullptr, nullptr, black, &org, &la,
                            R2_COPYPEN | (R2_COPYPEN << 8)),
              TRUE);
    EXPECT_EQ(other.InkedRows(30), 0);
    winplat::engine::DeleteBrush(black);
}

TEST(RasterStrokes, BandsEqualOneBand) {
    // Strokes crossing the seam between two bands of 30 rows, against the
    // same strokes in one band of 60.
    BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0x000000);
    LINEATTRS la{};
    la.elWidth.l = 1;
    POINTL org{0, 0};
    const MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
    test::Path path;
    // The line from (58, 29) to (2, 30) runs along the seam. Widening adds pixels next to a
    // stroke, so a stroke on row 29, the last of the upper band, can also ink row 30, the first of
    // the lower one. Each band has to work that out from the path alone.
    path.Move(5, 3).Lines({{58, 57}, {58, 29}, {2, 30}});
    path.Move(40, 10).Beziers({{50, 40}, {10, 50}, {20, 20}});
    RasterBand whole(64, 60), top(64, 30), bottom(64, 30);
    EXPECT_TRUE(
        DrvStrokePath(whole.bitmap.so(), path.get(), nullptr, nullptr, black, &org, &la, mix));
    EXPECT_TRUE(
        DrvStrokePath(top.bitmap.so(), path.get(), nullptr, nullptr, black, &org, &la, mix));
    // Moves the path up by 30 rows, so that page row 30 becomes row 0 of the lower band. The copy
    // belongs to the test and is released with EngDeletePath.
    PATHOBJ* lower = winplat::engine::CopyPath(path.get(), 0, -30);
    EXPECT_TRUE(DrvStrokePath(bottom.bitmap.so(), lower, nullptr, nullptr, black, &org, &la, mix));
    EngDeletePath(lower);
    int ink = 0;
    for (LONG y = 0; y < 60; ++y) {
        const Bitmap& part = y < 30 ? top.bitmap : bottom.bitmap;
        for (LONG x = 0; x < 64; ++x) {
            ink += whole.Black(x, y);
            ASSERT_EQ(whole.bitmap.Rgb(x, y)[0], part.Rgb(x, y % 30)[0]) << x << "," << y;
        }
    }
    // Two blank pictures would also be equal, so there has to be a fair amount of ink.
    EXPECT_GT(ink, 200);
    winplat::engine::DeleteBrush(black);
}

// The bounds leave a margin of one pixel round the path for the widening, and their right and
// bottom edges are exclusive. The path spans x -50..80 and y 10..30: the top is 10 - 1 = 9, the
// right edge 80 + 1 + 1 = 82 and the bottom 30 + 1 + 1 = 32. The left edge is cut to the surface
// at 0. With a clip the result is cut again, to x 20..60 and bottom 20.
TEST(RasterStrokes, PathBoundsCutToClipAndSurface) {
    Bitmap bm(100, 40, BMF_1BPP);
    test::Path path;
    path.Move(-50, 10).Lines({{80, 30}});
    RECTL b;
    ASSERT_TRUE(GetPathDeviceBounds(bm.so(), path.get(), nullptr, &b));
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 9);
    EXPECT_EQ(b.right, 82);
    EXPECT_EQ(b.bottom, 32);
    const std::vector<RECTL> one = {{20, 0, 60, 20}};
    CLIPOBJ* clip = winplat::engine::CreateClip(&one, RECTL{20, 0, 60, 20});
    ASSERT_TRUE(GetPathDeviceBounds(bm.so(), path.get(), clip, &b));
    EXPECT_EQ(b.left, 20);
    EXPECT_EQ(b.right, 60);
    EXPECT_EQ(b.bottom, 20);
    winplat::engine::DeleteClip(clip);
    // Without a path there are no bounds, and the call reports that with FALSE.
    EXPECT_FALSE(GetPathDeviceBounds(bm.so(), nullptr, nullptr, &b));
}

// A raster band with a small 8-bit pattern brush whose colours come from a
// table, and the engine's coverage of a path as the reference of a fill.
class PatternFillBand {
  public:
    // The pattern's width and height differ, so swapped axes or a wrong origin show up as wrong
    // pixels.
    static constexpr LONG kW = 48, kH = 32, kPatW = 3, kPatH = 5;

    // Builds the band, the pattern and a brush already realised for the band. The generator's seed
    // depends only on the bit depth and the resolution, so a failing case gives the same picture
    // on each run.
    PatternFillBand(int bits, SHORT dpi, LONG bandOriginY)
        : ctx(dpi, true),
          band(kW, kH, bits),
          pattern_(kPatW, kPatH, 8),
          rng_(uint32_t(bits + dpi)) {
        // The first page row this band covers; PatternAt adds it to get from band rows to page
        // rows.
        ctx->bandOrigin = POINTL{0, bandOriginY};
        pixelMask = bits == 1 ? 1 : 0xFFFFFF;
        // The table is a member because PatternAt needs the same colours later to work out the
        // expected pixels. The mask keeps each entry within the band's pixel: one bit, or 24.
        for (ULONG& v : table_) v = rng_() & pixelMask;
        xlate_ = winplat::engine::CreateXlateTable(table_, 256);
        for (LONG y = 0; y < kPatH; ++y)
            for (LONG x = 0; x < kPatW; ++x) pattern_.Set(x, y, rng_() & 0xFF);
        brush = winplat::engine::CreatePatternBrush(pattern_.hsurf(), nullptr, xlate_);
        ctx.Band(band);
        // Realises the brush by hand, since the tests call the fill hooks directly with it.
        EXPECT_TRUE(DrvRealizeBrush(brush, band.so(), pattern_.so(), nullptr, xlate_, 0x200));
        // A random background instead of white makes operations that read the destination, such as
        // XOR and AND, give results that depend on it. It also shows pixels written outside the
        // path.
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x) band.Set(x, y, rng_() & pixelMask);
    }
    // The brush was created with the colour table, so it goes first. The pattern bitmap is a
    // member and is released only after this body has run.
    ~PatternFillBand() {
        winplat::engine::DeleteBrush(brush);
        winplat::engine::DeleteXlate(xlate_);
    }
    // The pattern magnified by `factor` at a band pixel, aligned to the page.
    ULONG PatternAt(LONG x, LONG y, LONG factor) const {
        // Adds the band's origin, wraps the sum at the magnified tile and divides by the factor.
        // With factor 4 a tile is 12 x 20 pixels: row 0 of a band at 1155 has 1155 mod 20 = 15,
        // and 15 / 4 = 3, so it shows pattern row 3. The sum is taken in 64 bits, so it cannot
        // overflow.
        const LONG px = PositiveMod(int64_t(x) + ctx->bandOrigin.x, kPatW * factor) / factor;
        const LONG py = PositiveMod(int64_t(y) + ctx->bandOrigin.y, kPatH * factor) / factor;
        return table_[pattern_.Get(px, py)];
    }
    // Row by row, so pixel (x, y) is at y * kW + x, the same order in which Coverage returns its
    // mask.
    std::vector<ULONG> Pixels() const {
        std::vector<ULONG> v;
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x) v.push_back(band.Get(x, y));
        return v;
    }

    test::DrawContext ctx;
    test::EngBitmap band;
    BRUSHOBJ* brush = nullptr;
    ULONG pixelMask = 0;

  private:
    test::EngBitmap pattern_;
    std::mt19937 rng_;
    ULONG table_[256] = {};
    XLATEOBJ* xlate_ = nullptr;
};

// The pixels the engine fills for a path under a clip: 1 bits of a mask.
std::vector<ULONG> Coverage(PATHOBJ* po, CLIPOBJ* clip, LONG w, LONG h) {
    // The mask is cleared first, so that each 1 in it comes from the fill.
    test::EngBitmap cover(w, h, 1);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) cover.Set(x, y, 0);
    BRUSHOBJ* one = winplat::engine::CreateSolidBrush(1);
    POINTL zero{0, 0};
    // The last argument, the fill mode, must match the 0 that the fill tests pass to DrvFillPath;
    // otherwise self-crossing paths would cover different pixels.
    EXPECT_TRUE(EngFillPath(cover.so(), po, clip, one, &zero, R2_COPYPEN | R2_COPYPEN << 8, 0));
    winplat::engine::DeleteBrush(one);
    std::vector<ULONG> v;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) v.push_back(cover.Get(x, y));
    return v;
}

// Checks each band pixel against a value computed here: the magnified pattern combined with the
// old pixel inside the coverage, and the old pixel itself outside it. The factor follows the
// resolution as dpi / 150, that is 2 at 300, 4 at 600 and 8 at 1200, and a resolution of 0 counts
// like 600. Band origins such as 7, 37 and 1155 start in the middle of a tile, so a pattern
// aligned to the band instead of the page would fail.
TEST(RasterFills, PatternMagnifiedAndAlignedToThePage) {
    struct Case {
        const char* label;
        int bits;
        SHORT dpi;
        LONG factor;
        LONG bandOriginY;
        MIX mix;
        bool clip;
        POINTL start;
        std::vector<POINTL> lines;
    };
    const std::vector<POINTL> triangle = {{44, 10}, {12, 40}};
    const Case cases[] = {
        {"24-bit copy, first band", 24, 600, 4, 0, R2_COPYPEN, false, {5, -6}, triangle},
        {"24-bit xor, band at 1152, clipped", 24, 600, 4, 1152, R2_XORPEN, true, {5, -6}, triangle},
        {"1-bit and, band at 1155", 1, 600, 4, 1155, R2_MASKPEN, false, {5, -6}, triangle},
        {"1-bit copy, band at 7, clipped", 1, 600, 4, 7, R2_COPYPEN, true, {-9, 3}, triangle},
        {"300 dpi: twice", 24, 300, 2, 1155, R2_MERGEPEN, false, {5, -6}, triangle},
        {"1200 dpi: eight times, from left of the band",
         24,
         1200,
         8,
         37,
         R2_COPYPEN,
         false,
         {-20, 2},
         {{40, 2}, {40, 30}, {-20, 30}}},
        {"quality unset: four times", 24, 0, 4, 1152, R2_COPYPEN, false, {5, -6}, triangle},
    };
    const RECTL clipRect{6, 4, 40, 25};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PatternFillBand f(c.bits, c.dpi, c.bandOriginY);
        test::Path path;
        path.Move(c.start.x, c.start.y).Lines(c.lines).Close();
        winplat::engine::Region region{clipRect};
        CLIPOBJ* clip = c.clip ? winplat::engine::CreateClip(&region, clipRect) : nullptr;
        // Has to be read before the fill, because the expected result of XOR, AND and OR depends
        // on the old pixels.
        const std::vector<ULONG> before = f.Pixels();
        const std::vector<ULONG> cover = Coverage(path.get(), clip, f.kW, f.kH);
        // This origin does not enter into the expected pixels: the pattern must follow the page
        // whatever the caller passes.
        POINTL org{3, 3};
        const MIX mix = c.mix | c.mix << 8;
        ASSERT_EQ(DrvFillPath(f.band.so(), path.get(), clip, f.brush, &org, mix, 0), TRUE);
        if (clip) winplat::engine::DeleteClip(clip);
        size_t covered = 0;
        for (LONG y = 0; y < f.kH; ++y)
            for (LONG x = 0; x < f.kW; ++x) {
                const size_t i = size_t(y) * f.kW + size_t(x);
                const ULONG d = before[i];
                covered += cover[i];
                // The pattern colour is the middle operand, the old pixel the last one, and the
                // operand not in use is 0. The mask cuts the result down to the bits a pixel of
                // this band really has.
                const ULONG want = cover[i] ? test::Ternary(kMixToSourceRop3[c.mix & 0xF], 0,
                                                            f.PatternAt(x, y, c.factor), d) &
                                                  f.pixelMask
                                            : d;
                ASSERT_EQ(f.band.Get(x, y), want) << "pixel " << x << "," << y;
            }
        // Guards against a path that hardly touches the band, with which the comparison would
        // prove little.
        EXPECT_GT(covered, 200u);
    }
}

// Fills that the driver leaves alone or hands on: the band then holds what
// the engine's own fill gives with the stated origin, or nothing new.
TEST(RasterFills, RefusedSkippedAndEngineFills) {
    // In both outcomes the band is compared with a reference copy. For kUnchanged the copy is left
    // as it was, for kEngineFill the engine draws the same path into it.
    enum class Want { kUnchanged, kEngineFill };
    struct Case {
        const char* label;
        SHORT dpi;
        LONG bandOriginY;
        MIX mix;
        bool hatch;
        DWORD hookFlags;
        LONG pathY;  // moves the path down
        BOOL result;
        Want want;
        // {3, 3} is the caller's own origin, passed on unchanged. For the hatch it is {0, -1155}:
        // page row 0 lies 1155 rows above this band, so the hatch lines continue from one band to
        // the next.
        POINTL engineOrigin;
    };
    const MIX copy = R2_COPYPEN | R2_COPYPEN << 8;
    const Case cases[] = {
        {"transparent background: the engine's",
         600,
         0,
         R2_COPYPEN | R2_NOP << 8,
         false,
         0,
         0,
         FALSE,
         Want::kUnchanged,
         {}},
        {"misses the band", 600, 0, copy, false, 0, 500, TRUE, Want::kUnchanged, {}},
        {"150 dpi: no magnification, the engine fills",
         150,
         1155,
         copy,
         false,
         0,
         0,
         TRUE,
         Want::kEngineFill,
         {3, 3}},
        {"no ROP splitting: the engine fills",
         600,
         1155,
         copy,
         false,
         kRasterNoRopSplit,
         0,
         TRUE,
         Want::kEngineFill,
         {3, 3}},
        {"hatch: the engine fills, aligned to the page",
         600,
         1155,
         copy,
         true,
         0,
         0,
         TRUE,
         Want::kEngineFill,
         {0, -1155}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PatternFillBand f(24, c.dpi, c.bandOriginY);
        f.ctx->rasterHookFlags = c.hookFlags;
        BRUSHOBJ* brush = f.brush;
        BRUSHOBJ* hatch = nullptr;
        if (c.hatch) {
            // A hatch takes the place of the table-coloured pattern. It is realised before either
            // fill, and the reference and the driver use the same brush.
            hatch = winplat::engine::CreateHatchBrush(HS_DIAGCROSS, 0x102030, 0xF0E0D0);
            test::EngBitmap unused(8, 8, 1);
            ASSERT_TRUE(
                DrvRealizeBrush(hatch, f.band.so(), unused.so(), nullptr, nullptr, HS_DIAGCROSS));
            brush = hatch;
        }
        test::Path path;
        // With pathY = 500 the triangle starts at row 494, far below the band's 32 rows.
        path.Move(5, c.pathY - 6).Lines({{44, c.pathY + 10}, {12, c.pathY + 40}}).Close();
        // Copied before the hook runs, so that the reference starts from the same random
        // background as the band.
        test::EngBitmap ref(f.kW, f.kH, 24);
        for (LONG y = 0; y < f.kH; ++y)
            for (LONG x = 0; x < f.kW; ++x) ref.Set(x, y, f.band.Get(x, y));
        if (c.want == Want::kEngineFill) {
            POINTL at = c.engineOrigin;
            ASSERT_TRUE(EngFillPath(ref.so(), path.get(), nullptr, brush, &at, c.mix, 0));
        }
        POINTL org{3, 3};
        EXPECT_EQ(DrvFillPath(f.band.so(), path.get(), nullptr, brush, &org, c.mix, 0), c.result);
        for (LONG y = 0; y < f.kH; ++y)
            for (LONG x = 0; x < f.kW; ++x)
                ASSERT_EQ(f.band.Get(x, y), ref.Get(x, y)) << "pixel " << x << "," << y;
        if (hatch) winplat::engine::DeleteBrush(hatch);
    }
}

// A pattern pen on a band takes the origin that keeps its pattern on the page.
TEST(RasterStrokes, PatternPenAlignedToThePage) {
    for (LONG originY : {0L, 1155L}) {
        SCOPED_TRACE(originY);
        PatternFillBand f(24, 600, originY);
        LINEATTRS la{};
        la.elWidth.l = 3;
        test::Path path;
        path.Move(4, 4).Lines({{40, 28}});
        POINTL org{3, 3};
        ASSERT_TRUE(DrvStrokePath(f.band.so(), path.get(), nullptr, nullptr, f.brush, &org, &la,
                                  R2_COPYPEN | R2_COPYPEN << 8));
        // The hook changes the caller's origin in place. Here the pattern's own size counts, not
        // the magnified one. For 0 and for 1155 = 231 x 5 the remainder is 0, so the expected
        // origin is (3, 5), one whole pattern along, which looks the same as (0, 0).
        EXPECT_EQ(org.x, LONG(f.kPatW));
        EXPECT_EQ(org.y, LONG(f.kPatH) - PositiveMod(originY, f.kPatH));
    }
}

}  // namespace
}  // namespace pclscript

namespace pclscript {
namespace {

// The figures of the paths a body paints, read back from its operators:
// each a list of absolute points; `curves` counts Bézier operators.
struct WrittenPaths {
    std::vector<std::vector<POINTL>> figures;
    size_t curves = 0;
};

// Replays the operators in order with `cur` as the current point: a cursor operator starts a
// figure, and line operators append to the last one. A line must therefore not come before the
// first cursor. Curves are only counted; they add no points and do not move `cur`, so the figures
// are complete only for bodies without curves.
WrittenPaths ReadPaths(const Bytes& body, const pclxl::Result& r) {
    WrittenPaths w;
    POINTL cur{0, 0};
    for (const pclxl::Operation& op : r.operations) {
        // Reads a list from the data behind the operator, starting from `cur` when the points are
        // relative.
        auto embedded = [&](bool relative) {
            const pclxl::Attribute* n = AttrOf(op, kAttrNumberOfPoints);
            const pclxl::Attribute* t = AttrOf(op, kAttrPointType);
            if (!n || !t) return;
            // Types 2 and 3 have two bytes per coordinate, and the odd types are signed.
            const bool wide = t->ints[0] >= 2, sign = t->ints[0] % 2 == 1;
            // Skips the operator byte and the five bytes in front of the points: the tag FA and a
            // four-byte length, as in the rectangle's bytes above.
            size_t at = op.offset + 1 + 5;
            for (int64_t i = 0; i < n->ints[0]; ++i) {
                LONG v[2];
                for (LONG& c : v) {
                    if (wide) {
                        const uint16_t u = uint16_t(body[at] | (body[at + 1] << 8));
                        // The cast through int16_t restores the sign: the bytes F6 FF make 0xFFF6,
                        // which becomes -10, while the unsigned reading would be 65526.
                        c = sign ? LONG(int16_t(u)) : LONG(u);
                        at += 2;
                    } else {
                        c = sign ? LONG(int8_t(body[at])) : LONG(body[at]);
                        at += 1;
                    }
                }
                // Each delta counts from the point before it, not from the start of the list, so
                // `cur` moves along with every point.
                cur = relative ? POINTL{cur.x + v[0], cur.y + v[1]} : POINTL{v[0], v[1]};
                w.figures.back().push_back(cur);
            }
        };
        switch (op.code) {
            case 0x6B: {  // SetCursor
                const pclxl::Attribute* p = AttrOf(op, 0x4C);
                cur = POINTL{LONG(p->ints[0]), LONG(p->ints[1])};
                w.figures.push_back({cur});
                break;
            }
            case kLinePathOp:
            case kLineRelPathOp:
                // A single point comes as an attribute of the operator; without that attribute the
                // points are in the embedded list.
                if (const pclxl::Attribute* e = AttrOf(op, 0x45)) {
                    const POINTL v{LONG(e->ints[0]), LONG(e->ints[1])};
                    cur = op.code == kLinePathOp ? v : POINTL{cur.x + v.x, cur.y + v.y};
                    w.figures.back().push_back(cur);
                } else {
                    embedded(op.code == kLineRelPathOp);
                }
                break;
            case kBezierPathOp:
            case kBezierRelPathOp:
                ++w.curves;
                break;
            default:
                break;
        }
    }
    return w;
}

// Every hook that writes a path, with figures reaching 2^20 dots past the
// page: no point goes out pinned to the coordinate limits, and each edge
// that reaches the page from a far corner keeps its slope there. A pen too
// wide for the room the limits leave is drawn by the engine instead.
TEST(PathHooks, FarFiguresGoOutCutWithTheirSlopes) {
    // 2^20 = 1,048,576, about 32 times the coordinate limit of 32,767. The far corners below are
    // fractions of it, which gives the edge from A to B a slope of exactly 1/4.
    constexpr LONG kFar = 1 << 20;
    BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0);
    BRUSHOBJ* white = winplat::engine::CreateSolidBrush(0xFFFFFF);
    // A triangle with its corner A on the page and its far corners B and C.
    const POINTL a{1000, 1000}, b{1000 + kFar, 1000 + kFar / 4}, c{1000 - kFar / 8, 1000 + kFar};
    struct Case {
        const char* label;
        Hook hook;
        DWORD caps;
        // With these far figures both stroke-and-fill cases expect two paints, whether or not the
        // model has kCapModeBit10.
        size_t paints;
    } cases[] = {
        {"stroke", Hook::kStroke, 0, 1},
        {"fill", Hook::kFill, 0, 1},
        {"stroke and fill in one paint", Hook::kStrokeAndFill, kCapModeBit10, 2},
        {"stroke and fill in two", Hook::kStrokeAndFill, 0, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        VectorPage page;
        page.ctx->modelCaps = k.caps;
        test::Path path;
        path.Move(a.x, a.y).Lines({b, c}).Close();
        LINEATTRS la{};
        la.fl = LA_GEOMETRIC;
        la.iJoin = JOIN_MITER;
        la.eMiterLimit = 4;
        // A geometric pen's width is a floating-point value in member e.
        la.elWidth.e = 9;
        POINTL org{0, 0};
        BOOL done = FALSE;
        // Called directly, so that the fill can be white under a black pen; CallHook would use one
        // brush for both.
        if (k.hook == Hook::kStrokeAndFill)
            done =
                DrvStrokeAndFillPath(&page.surface, path.get(), nullptr, nullptr, black, &la, white,
                                     &org, R2_COPYPEN | (R2_COPYPEN << 8), FP_ALTERNATEMODE);
        else
            done = CallHook(k.hook, &page.surface, path.get(), black, &la,
                            R2_COPYPEN | (R2_COPYPEN << 8));
        EXPECT_EQ(done, TRUE);
        const Bytes body = page.ctx.Body();
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(body, false, &r));
        EXPECT_EQ(OpsOf(r, kPaintPathOp).size(), k.paints);
        const WrittenPaths w = ReadPaths(body, r);
        ASSERT_FALSE(w.figures.empty());
        size_t slopes = 0;
        for (const auto& f : w.figures)
            for (size_t i = 0; i < f.size(); ++i) {
                // The comparison is strict because a point that was merely clamped would sit
                // exactly at 32767, and moving a corner there would bend its edges.
                EXPECT_LT(std::abs(f[i].x), 32767);
                EXPECT_LT(std::abs(f[i].y), 32767);
                // An edge from A toward B or C ends on that line.
                if (f[i].x != a.x || f[i].y != a.y) continue;
                // Looks at the next and the previous point of A, with the figure taken as a ring.
                // Adding size - 1 instead of subtracting 1 keeps the unsigned index from wrapping
                // below zero.
                for (size_t j : {i + 1, i + f.size() - 1}) {
                    const POINTL& q = f[j % f.size()];
                    for (const POINTL& far : {b, c}) {
                        // The cross product divided by the length of the edge is the distance of q
                        // from the line through A and the far corner. One dot is allowed for
                        // rounding the cut point. Doubles are used because the products go far
                        // beyond 32 bits.
                        const double cross =
                            double(q.x - a.x) * (far.y - a.y) - double(q.y - a.y) * (far.x - a.x);
                        const double len = std::hypot(double(far.x - a.x), double(far.y - a.y));
                        if (std::fabs(cross) / len <= 1.0) ++slopes;
                    }
                }
            }
        // A has two edges, and every paint writes its own copy of the figure, so two paints must
        // show at least four kept edges.
        EXPECT_GE(slopes, 2u * k.paints) << "both edges from A keep their slopes";
    }
    // A far line on its own, as a one-pixel line.
    {
        VectorPage page;
        EXPECT_EQ(DrvLineTo(&page.surface, nullptr, black, a.x, a.y, b.x, b.y, nullptr,
                            R2_COPYPEN | (R2_COPYPEN << 8)),
                  TRUE);
        const Bytes body = page.ctx.Body();
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(body, false, &r));
        const WrittenPaths w = ReadPaths(body, r);
        ASSERT_EQ(w.figures.size(), 1u);
        ASSERT_EQ(w.figures[0].size(), 2u);
        const POINTL q = w.figures[0][1];
        EXPECT_LT(std::abs(q.x), 32767);
        // B lies kFar across and kFar / 4 down from A, a slope of 0.25. The tolerance is about one
        // dot of rounding over the roughly 30,000 dots left after the cut.
        EXPECT_NEAR(double(q.y - a.y) / (q.x - a.x), 0.25, 1.0 / 30000);
    }
    // A pen wider than the room between the page and the limits.
    {
        VectorPage page;
        test::Path path;
        path.Move(a.x, a.y).Lines({b});
        LINEATTRS la{};
        la.fl = LA_GEOMETRIC;
        la.iJoin = JOIN_ROUND;
        // Such a pen reaches 60000 / 2 = 30000 dots to each side of its line, nearly the whole
        // coordinate range, so the path cannot be cut far enough outside the page to hide the cut.
        // What is tested is only that the body stays valid and has no 0x7A operator; the hook's
        // result is not checked.
        la.elWidth.e = 60000;
        POINTL org{0, 0};
        DrvStrokePath(&page.surface, path.get(), nullptr, nullptr, black, &org, &la,
                      R2_COPYPEN | (R2_COPYPEN << 8));
        const Bytes body = page.ctx.Body();
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(body, false, &r));
        EXPECT_EQ(OpsOf(r, 0x7A).size(), 0u) << "no stroke of the printer's";
    }
    winplat::engine::DeleteBrush(black);
    winplat::engine::DeleteBrush(white);
}

}  // namespace
}  // namespace pclscript
