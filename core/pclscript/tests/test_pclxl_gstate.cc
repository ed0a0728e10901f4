// The PCL XL graphics state: the bytes of each writer, what the cache keeps
// from being sent twice, the clamps and point types, and every body checked
// by the validator.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pclscript/pclxl/gstate.h"
#include "pclscript/pclxl/path.h"
#include "pclscript/tests/pclxl_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

using test::Bytes;
using test::CaptureContext;
using test::Hex;
using test::ValidBody;

// Gray is the weighted sum of the channels divided by 256 and cut off: 255 * 74 is 18870, which
// gives 73, or 49 in hex. A COLORREF has red in its low byte, so 0x00336699 goes out as 99 66 33.
TEST(PclxlColor, GrayAndRgbBrushBytes) {
    struct Case {
        const char* label;
        bool gray;
        COLORREF color;
        Bytes bytes;
    } cases[] = {
        {"red in gray output: (255 * 74) / 256", true, 0x0000FF, {0xC0, 0x49, 0xF8, 0x09, 0x63}},
        {"white in gray output", true, 0xFFFFFF, {0xC0, 0xFF, 0xF8, 0x09, 0x63}},
        {"black in gray output", true, 0x000000, {0xC0, 0x00, 0xF8, 0x09, 0x63}},
        {"RGB bytes in COLORREF order",
         false,
         0x00336699,
         {0xC8, 0xC0, 0x03, 0x99, 0x66, 0x33, 0xF8, 0x0B, 0x63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        ctx.SetGray(c.gray);
        ASSERT_TRUE(SetBrushColor(ctx.get(), c.color));
        // Take hands over what was written since the last Take, while Body still returns the whole
        // body. That is why the validator can run after the bytes have been taken.
        EXPECT_EQ(Hex(ctx.Take()), Hex(c.bytes));
        EXPECT_TRUE(ValidBody(ctx.Body(), c.gray));
    }
}

// The weights are fields of the context. With all three at zero the sum is zero, so even white
// comes out as 0.
TEST(PclxlColor, GrayWithoutWeightsIsBlack) {
    CaptureContext ctx;
    ctx->grayWeightRed = ctx->grayWeightGreen = ctx->grayWeightBlue = 0;
    EXPECT_EQ(GrayOfColor(ctx.get(), 0xFFFFFF), 0);
}

// The steps depend on one another: each expected output, empty or not, follows from the pen or
// brush state that the calls before it left in pdlStateFlags.
TEST(PclxlSources, CacheWritesOnlyChanges) {
    CaptureContext ctx;
    ctx.SetGray(false);
    PdevContext* p = ctx.get();
    ASSERT_TRUE(SetPenColor(p, 0x000000));
    // Black on a fresh context must still be written. A colour value of zero does not count as
    // already sent.
    EXPECT_FALSE(ctx.Take().empty());
    ASSERT_TRUE(SetPenColor(p, 0x000000));
    EXPECT_TRUE(ctx.Take().empty()) << "same pen colour again";
    ASSERT_TRUE(SetNullPen(p));
    EXPECT_EQ(Hex(ctx.Take()), "C0 00 F8 05 79");
    ASSERT_TRUE(SetNullPen(p));
    EXPECT_TRUE(ctx.Take().empty());
    // The solid-pen bit was cleared by the null pen: the same colour is sent again.
    ASSERT_TRUE(SetPenColor(p, 0x000000));
    EXPECT_EQ(Hex(ctx.Take()), "C8 C0 03 00 00 00 F8 0B 79");
    ASSERT_TRUE(SetNullBrush(p));
    EXPECT_EQ(Hex(ctx.Take()), "C0 00 F8 04 63");
    // Comparing the whole low byte also shows that the null-pen bit was dropped when the solid pen
    // came back. A test of the two expected bits alone would miss a stale one.
    EXPECT_EQ(p->pdlStateFlags & 0xFF, kPdlSolidPen | kPdlNullBrush);
    EXPECT_TRUE(ValidBody(ctx.Body(), false));
}

// The state bits may be set only once the output has been accepted. If a refused colour were
// marked as sent, the next request for it would be skipped and the printer would keep another
// colour.
TEST(PclxlSources, RefusedOutputCachesNothing) {
    CaptureContext ctx;
    ctx->jobFlags |= kJobAborted;
    EXPECT_FALSE(SetBrushColor(ctx.get(), 0x123456));
    EXPECT_EQ(ctx->pdlStateFlags & kPdlSolidBrush, 0u);
    EXPECT_FALSE(SetPenColor(ctx.get(), 0x123456));
    EXPECT_EQ(ctx->pdlStateFlags & kPdlSolidPen, 0u);
    // Failure is reported as -1, not 0, so a caller that tests the result as a plain truth value
    // would take it for success. A drawn rectangle gives 1.
    EXPECT_EQ(FillRectWithSolidBrush(ctx.get(), nullptr, 0, 0xF0, FALSE), -1);
}

// The second fill shares colour and ROP with the first, so its bytes are the box alone: 14 00 is
// 20 and 28 00 is 40, low byte first. Colour output builds and paints a path around the box, gray
// output uses the one Rectangle operator.
TEST(PclxlFill, RepeatedFillWritesOnlyGeometry) {
    struct Case {
        const char* label;
        bool gray;
        const char* second;
    } cases[] = {
        {"colour: a path rectangle", false, "85 E1 14 00 14 00 28 00 28 00 F8 42 A1 86"},
        {"gray: Rectangle", true, "E1 14 00 14 00 28 00 28 00 F8 42 A0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        ctx.SetGray(c.gray);
        const RECTL a{10, 10, 30, 30}, b{20, 20, 40, 40};
        ASSERT_EQ(FillRectWithSolidBrush(ctx.get(), &a, 0x00FF00, 0xF0, FALSE), 1);
        // Taking the first fill's bytes leaves the second fill's output alone in the buffer, so it
        // can be compared exactly.
        const Bytes first = ctx.Take();
        EXPECT_NE(Hex(first).find("F8 2C 7B"), std::string::npos) << "ROP sent first";
        ASSERT_EQ(FillRectWithSolidBrush(ctx.get(), &b, 0x00FF00, 0xF0, FALSE), 1);
        EXPECT_EQ(Hex(ctx.Take()), c.second);
        EXPECT_TRUE(ValidBody(ctx.Body(), c.gray));
    }
}

TEST(PclxlFill, FillModeAndTransparencyAreSentAgainOnANewPage) {
    CaptureContext ctx;
    PdevContext* p = ctx.get();
    SetFillMode(p, FP_WINDINGMODE);
    ASSERT_TRUE(WriteTransparency(p, FALSE));
    // The values are written although they are all 0, since nothing is known of the printer's
    // state at first. WriteTransparency accounts for two of the three commands, the ones ending in
    // 78 and 7C.
    EXPECT_EQ(Hex(ctx.Take()), "C0 00 F8 46 6E C0 00 F8 2D 78 C0 00 F8 2D 7C");
    SetFillMode(p, FP_WINDINGMODE);
    ASSERT_TRUE(WriteTransparency(p, FALSE));
    EXPECT_TRUE(ctx.Take().empty());
    SetFillMode(p, FP_ALTERNATEMODE);
    ASSERT_TRUE(WriteTransparency(p, TRUE));
    EXPECT_EQ(Hex(ctx.Take()), "C0 01 F8 46 6E C0 01 F8 2D 78 C0 01 F8 2D 7C");
    EXPECT_TRUE(ValidBody(ctx.Body(), true));
    // The printer's page starts from its defaults, whatever the last page held.
    ResetPdlPageState(p);
    SetFillMode(p, FP_ALTERNATEMODE);
    ASSERT_TRUE(WriteTransparency(p, TRUE));
    EXPECT_EQ(Hex(ctx.Take()), "C0 01 F8 46 6E C0 01 F8 2D 78 C0 01 F8 2D 7C");
}

// In these cases a far edge exactly one unit from its near edge is moved one unit further out: 11
// becomes 12, and in the reversed rectangle 9 becomes 8 and 19 becomes 18. A distance of 0 or 10
// is left alone.
TEST(PclxlClip, RectanglesAreWidenedAndThePageClipRestored) {
    struct Case {
        const char* label;
        RECTL rect;
        const char* bytes;
    } cases[] = {
        {"right 11 is widened to 12",
         {10, 20, 11, 30},
         "C0 00 F8 53 E3 0A 00 14 00 0C 00 1E 00 F8 42 68"},
        {"equal edges stay", {10, 20, 10, 20}, "C0 00 F8 53 E3 0A 00 14 00 0A 00 14 00 F8 42 68"},
        {"reversed edges widen downwards",
         {10, 20, 9, 19},
         "C0 00 F8 53 E3 0A 00 14 00 08 00 12 00 F8 42 68"},
        {"coordinates beyond sint16 are clamped, not wrapped",
         {-40000, 0, 40000, 10},
         "C0 00 F8 53 E3 00 80 00 00 FF 7F 0A 00 F8 42 68"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        // -40000 is sent as 00 80, which is -32768, and 40000 as FF 7F, which is 32767. Cut to 16
        // bits instead they would turn into 25536 and -25536, and the clip would come out
        // reversed.
        EXPECT_EQ(WriteClipRectangle(ctx.get(), &c.rect), 1);
        EXPECT_EQ(Hex(ctx.Take()), c.bytes);
        // The page-clip bit has to be dropped here. If it stayed set, the return to the page clip
        // below would be taken as done and the rectangle would stay in force.
        EXPECT_EQ(ctx->pdlStateFlags & kPdlPageClip, 0u);
        // Back to the page clip: written once.
        WriteClipRectangle(ctx.get(), nullptr);
        EXPECT_EQ(Hex(ctx.Take()), "69");
        WriteClipRectangle(ctx.get(), nullptr);
        EXPECT_TRUE(ctx.Take().empty());
        EXPECT_TRUE(ValidBody(ctx.Body(), true));
    }
}

TEST(PclxlClip, ClipObjectsAndTheCache) {
    CaptureContext ctx;
    PdevContext* p = ctx.get();
    // A page starts with the page clip marked: a trivial clip writes nothing.
    EXPECT_TRUE(SelectClip(p, nullptr));
    EXPECT_TRUE(ctx.Take().empty());
    const RECTL bounds{5, 6, 50, 60};
    CLIPOBJ* rect = winplat::engine::CreateClip(nullptr, bounds);
    ASSERT_NE(rect, nullptr);
    // The clip is created without a region, and the test sets its complexity itself so that
    // SelectClip takes the rectangle route.
    rect->iDComplexity = DC_RECT;
    EXPECT_TRUE(SelectClip(p, rect));
    EXPECT_EQ(Hex(ctx.Take()), "C0 00 F8 53 E3 05 00 06 00 32 00 3C 00 F8 42 68");
    EXPECT_FALSE(IsClipAlreadySent(p, rect)) << "rectangle clips are always sent";
    // A complex clip is the clip-path writer's: its path, made the clip.
    // Once sent, the same clip is known as sent. Its bounds are kept one past
    // the path's last pixel.
    winplat::engine::Region region = {{0, 0, 10, 10}, {20, 0, 30, 10}};
    // Two separate boxes cannot be described by one rectangle, so the clip is complex and goes
    // through the path writer.
    CLIPOBJ* complex = winplat::engine::CreateClip(&region, RECTL{0, 0, 30, 10});
    ASSERT_NE(complex, nullptr);
    ASSERT_EQ(complex->iDComplexity, DC_COMPLEX);
    // One whose path cannot be had is not sent: the caller draws it piece by
    // piece.
    winplat::engine::SetClipPathless(complex, true);
    EXPECT_FALSE(SelectClip(p, complex));
    EXPECT_TRUE(ctx.Take().empty());
    winplat::engine::SetClipPathless(complex, false);
    // The printer is told the clip's rule (SetClipMode) before the path
    // becomes the clip, and only when it changes.
    ASSERT_TRUE(MakeSentPathTheClip(p, complex->iUniq, RECTL{0, 0, 31, 11}, FP_ALTERNATEMODE));
    EXPECT_EQ(Hex(ctx.Take()), "C0 01 F8 54 7F C0 00 F8 53 62");
    ASSERT_TRUE(MakeSentPathTheClip(p, complex->iUniq, RECTL{0, 0, 31, 11}, FP_ALTERNATEMODE));
    EXPECT_EQ(Hex(ctx.Take()), "C0 00 F8 53 62");
    // Back to the page clip, so that the clip is sent again below.
    WriteClipRectangle(p, nullptr);
    ctx.Take();
    EXPECT_TRUE(SelectClip(p, complex));
    const std::string sent = Hex(ctx.Take());
    EXPECT_EQ(sent.substr(0, 2), "85") << sent << ": a new path first";
    // Five bytes in hex with four spaces between them make 14 characters, so this looks at exactly
    // the last command.
    EXPECT_EQ(sent.substr(sent.size() - 14), "C0 00 F8 53 62") << sent << ": made the clip";
    EXPECT_EQ(p->pdlClipId, complex->iUniq);
    // The clip's right and bottom are 30 and 10, and the cached bounds are one more. Code that
    // compares the two has to allow for that difference.
    EXPECT_EQ(p->pdlClipBounds.right, 31);
    EXPECT_EQ(p->pdlClipBounds.bottom, 11);
    EXPECT_TRUE(IsClipAlreadySent(p, complex));
    EXPECT_TRUE(SelectClip(p, complex));
    EXPECT_TRUE(ctx.Take().empty());
    // A rectangle in between: the complex clip is sent again.
    EXPECT_TRUE(SelectClip(p, rect));
    ctx.Take();
    EXPECT_FALSE(IsClipAlreadySent(p, complex));
    EXPECT_TRUE(SelectClip(p, complex));
    // The bytes match the first sending in full, so the whole path is written again and not just
    // the command that selects it.
    EXPECT_EQ(Hex(ctx.Take()), sent);
    EXPECT_TRUE(ValidBody(ctx.Body(), false));
    winplat::engine::DeleteClip(complex);
    winplat::engine::DeleteClip(rect);
}

// FLOAT_LONG is a union, and cosmetic pens use its integer member for width and style. The result
// points into the style vector, so the vector must outlive it and must not be resized while it is
// in use.
LINEATTRS Cosmetic(std::vector<FLOAT_LONG>& style) {
    LINEATTRS la{};
    la.elWidth.l = 1;
    la.cstyle = ULONG(style.size());
    la.pstyle = style.empty() ? nullptr : style.data();
    return la;
}

// Eight millimetres are 188 pixels at 600 dpi and 94 at 300, fractions dropped, and the style's
// elements share them in proportion. {3, 1} at 300 dpi gives 3 * 94 / 4 = 70 and 94 / 4 = 23, or
// 46 and 17 in hex. A style whose elements add up to zero has no proportion to divide by and is
// drawn solid.
TEST(PclxlLines, CosmeticDashSpansEightMillimetres) {
    struct Case {
        const char* label;
        LONG dpi;
        std::vector<LONG> style;
        const char* dash;  // null: drawn solid
    } cases[] = {
        {"{1, 1} at 600 dpi: 94 each", 600, {1, 1}, "C9 C1 02 00 5E 00 5E 00 F8 4A 70"},
        {"{3, 1} at 300 dpi", 300, {3, 1}, "C9 C1 02 00 46 00 17 00 F8 4A 70"},
        {"a zero element becomes 1", 600, {4, 0}, "C9 C1 02 00 BC 00 01 00 F8 4A 70"},
        {"all zero elements: solid", 600, {0, 0}, nullptr},
        {"a cycle of no length: solid", 600, {5, -5}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        // The resolution is read from the devmode's print quality, so it has to be set before the
        // line attributes are sent.
        ctx->devmode.dm.dmPrintQuality = SHORT(c.dpi);
        std::vector<FLOAT_LONG> style;
        for (LONG v : c.style) {
            FLOAT_LONG e;
            e.l = v;
            style.push_back(e);
        }
        LINEATTRS la = Cosmetic(style);
        ASSERT_TRUE(SetLineAttributes(ctx.get(), nullptr, &la));
        const std::string out = Hex(ctx.Take());
        EXPECT_EQ(out.substr(0, 14), "C0 03 F8 48 72") << "cosmetic pens join none";
        if (c.dash) {
            EXPECT_NE(out.find(c.dash), std::string::npos) << out;
            EXPECT_NE(ctx->pdlStateFlags & kPdlDashSent, 0u);
        } else {
            // 70 is the byte that ends a dash command. The hex text has spaces between bytes, so a
            // match could not straddle two of them.
            EXPECT_EQ(out.find("70"), std::string::npos) << out;
        }
        EXPECT_TRUE(ValidBody(ctx.Body(), true));
    }
}

// The command for a solid line is needed only to undo a dash. One style follows another on the
// same context to show when the cache asks for it.
TEST(PclxlLines, SolidLineOnlyAfterADash) {
    CaptureContext ctx;
    std::vector<FLOAT_LONG> dash(2), none;
    dash[0].l = dash[1].l = 1;
    LINEATTRS la = Cosmetic(dash);
    ASSERT_TRUE(SetLineAttributes(ctx.get(), nullptr, &la));
    ctx.Take();
    la = Cosmetic(none);
    ASSERT_TRUE(SetLineAttributes(ctx.get(), nullptr, &la));
    // The exact match shows that the join and width sent with the dash are not repeated.
    EXPECT_EQ(Hex(ctx.Take()), "C0 00 F8 4E 70");
    ASSERT_TRUE(SetLineAttributes(ctx.get(), nullptr, &la));
    EXPECT_TRUE(ctx.Take().empty());
    // An all-zero style after a dash draws solid too.
    la = Cosmetic(dash);
    ASSERT_TRUE(SetLineAttributes(ctx.get(), nullptr, &la));
    ctx.Take();
    std::vector<FLOAT_LONG> zeros(3);
    for (auto& z : zeros) z.l = 0;
    la = Cosmetic(zeros);
    ASSERT_TRUE(SetLineAttributes(ctx.get(), nullptr, &la));
    EXPECT_EQ(Hex(ctx.Take()), "C0 00 F8 4E 70");
    EXPECT_TRUE(ValidBody(ctx.Body(), true));
}

// Lengths pass through the transform, which doubles them: width 3 becomes 6, and the dash 5 and
// 2.5 becomes 10 and 5. The miter limit is a ratio, so it is not scaled, and 10.7 is cut to 10.
TEST(PclxlLines, GeometricPen) {
    CaptureContext ctx;
    XFORML m{2, 0, 0, 2, 0, 0};
    XFORMOBJ* xo = winplat::engine::CreateXform(m);
    ASSERT_NE(xo, nullptr);
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_MITER;
    la.iEndCap = ENDCAP_SQUARE;
    la.eMiterLimit = 10.7f;
    // Geometric pens use the float member of the union for width and style, where cosmetic ones
    // use the integer.
    la.elWidth.e = 3.0f;
    std::vector<FLOAT_LONG> style(2);
    style[0].e = 5.0f;
    style[1].e = 2.5f;
    la.cstyle = 2;
    la.pstyle = style.data();
    ASSERT_TRUE(SetLineAttributes(ctx.get(), xo, &la));
    EXPECT_EQ(Hex(ctx.Take()),
              "C0 00 F8 48 72 C0 02 F8 47 71 C1 0A 00 F8 49 73 C1 06 00 F8 4B 7A "
              "C9 C1 02 00 0A 00 05 00 F8 4A 70");
    // Again: only the dash, which is never cached.
    ASSERT_TRUE(SetLineAttributes(ctx.get(), xo, &la));
    EXPECT_EQ(Hex(ctx.Take()), "C9 C1 02 00 0A 00 05 00 F8 4A 70");
    EXPECT_TRUE(ValidBody(ctx.Body(), true));
    EXPECT_TRUE(IsSimilarityTransform(ctx.get(), xo, &la));
    winplat::engine::DeleteXform(xo);
}

// A geometric pen of 10 units (or the width given) under a transform: the
// printer's round pen draws it when the transform keeps the pen round to
// within half a pixel, and its dashes too where it has a style: a 2:1
// transform makes a dash of 236 units 118 pixels across and 59 down, which
// no single length the printer is sent can give.
TEST(PclxlLines, SimilarityTransforms) {
    struct Case {
        const char* label;
        XFORML m;
        bool similar;
        float width = 10;
        std::vector<float> dashes = {};
    } cases[] = {
        {"uniform scale", {3, 0, 0, 3, 0, 0}, true},
        {"rotation by 90 degrees", {0, 1, -1, 0, 0, 0}, true},
        {"reflection", {1, 0, 0, -1, 0, 0}, true},
        {"non-uniform scale", {2, 0, 0, 1, 0, 0}, false},
        {"shear", {1, 0.5f, 0, 1, 0, 0}, false},
        // A page played into a booklet's cell of whole pixels: 2988 pixels
        // across for 4900, 3904 down for 6400.
        {"a cell's scale, a 47-unit pen: a hundredth of a pixel apart",
         {0.609795928f, 0, 0, 0.61f, 0, 0},
         true,
         47},
        {"a cell's scale, a pen of 2000 units: 0.4 pixels apart",
         {0.609795928f, 0, 0, 0.61f, 0, 0},
         true,
         2000},
        {"a cell's scale, a pen of 3000 units: 0.6 pixels apart",
         {0.609795928f, 0, 0, 0.61f, 0, 0},
         false,
         3000},
        {"a slight shear of a 10-unit pen", {1, 0.01f, 0, 1, 0, 0}, true},
        {"a 2 % stretch of a 100-unit pen: 2 pixels apart", {1.02f, 0, 0, 1, 0, 0}, false, 100},
        {"a zero-width pen is a line of one pixel under any transform",
         {2, 0, 0, 1, 0, 0},
         true,
         0},
        {"2:1, a solid one-unit pen: a quarter pixel apart", {0.5f, 0, 0, 0.25f, 0, 0}, true, 1},
        {"2:1, a one-unit pen dashed 236 on, 236 off",
         {0.5f, 0, 0, 0.25f, 0, 0},
         false,
         1,
         {236, 236}},
        {"2:1, a one-unit pen dashed 1 on, 0.5 off: 0.375 pixels a cycle",
         {0.5f, 0, 0, 0.25f, 0, 0},
         true,
         1,
         {1, 0.5f}},
        {"a uniform scale keeps any dash", {3, 0, 0, 3, 0, 0}, true, 10, {5000, 100}},
        {"a cell's scale, a 47-unit pen dashed 141 on, 47 off",
         {0.609795928f, 0, 0, 0.61f, 0, 0},
         true,
         47,
         {141, 47}},
        {"a cell's scale, a cycle of 3000 units: 0.6 pixels apart",
         {0.609795928f, 0, 0, 0.61f, 0, 0},
         false,
         47,
         {2000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<FLOAT_LONG> style(c.dashes.size());
        for (size_t i = 0; i < c.dashes.size(); ++i) style[i].e = c.dashes[i];
        LINEATTRS la{};
        // LA_STYLED is set only along with dashes, so a case without them is judged by its pen
        // width alone.
        la.fl = LA_GEOMETRIC | (style.empty() ? 0 : LA_STYLED);
        la.elWidth.e = c.width;
        la.cstyle = ULONG(style.size());
        la.pstyle = style.empty() ? nullptr : style.data();
        CaptureContext ctx;
        XFORMOBJ* xo = winplat::engine::CreateXform(c.m);
        // BOOL is an integer type, so the result is brought to bool before it is compared with the
        // table.
        EXPECT_EQ(bool(IsSimilarityTransform(ctx.get(), xo, &la)), c.similar);
        winplat::engine::DeleteXform(xo);
    }
    LINEATTRS cosmetic{};
    // A cosmetic pen's width does not follow the transform. The pen type has to be checked before
    // the context or the transform is touched, since both are null here.
    EXPECT_TRUE(IsSimilarityTransform(nullptr, nullptr, &cosmetic));
}

// One type serves both coordinates of a point. In {-5, 40000} the negative x forces the signed
// type, so y is clamped to 32767 although it would fit in an unsigned one.
TEST(PclxlCoordinates, PointTypesAndClamps) {
    struct Case {
        const char* label;
        POINTL in;
        BYTE type;
        POINTL out;
    } cases[] = {
        {"both in a byte", {255, 0}, kPointUByte, {255, 0}},
        {"one above a byte", {256, 3}, kPointUInt16, {256, 3}},
        {"above uint16 is clamped", {70000, 5}, kPointUInt16, {65535, 5}},
        {"a negative coordinate", {-1, 300}, kPointSInt16, {-1, 300}},
        {"negative and large", {-5, 40000}, kPointSInt16, {-5, 32767}},
        {"below sint16", {-40000, 0}, kPointSInt16, {-32768, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        POINTL out{};
        // 0xFF is none of the expected types, so a type left unset fails the comparison.
        BYTE type = 0xFF;
        ChoosePointType(c.in, &out, &type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
    }
    POINTL out{};
    // The result says whether a coordinate had to be changed: -200 becomes -128, which gives TRUE.
    EXPECT_TRUE(ClampToPointType(POINTL{-200, 5}, &out, kPointSByte));
    EXPECT_EQ(out.x, -128);
    // -20 fits in sint16 and stays, hence FALSE. Treated as an unsigned type it would have been
    // clamped and reported.
    EXPECT_FALSE(ClampToPointType(POINTL{-20, 5}, &out, 9)) << "unknown types clamp as sint16";
    CaptureContext ctx;
    EXPECT_TRUE(ClampToCoordLimits(ctx.get(), POINTL{40000, -40000}, &out));
    EXPECT_EQ(out.x, 32767);
    // The lower limit is -32767, not the -32768 that ChoosePointType allows, so this range is
    // symmetric about zero.
    EXPECT_EQ(out.y, -32767);
    EXPECT_FALSE(ClampToCoordLimits(ctx.get(), POINTL{1, 2}, &out));
}

// Equal corners are widened to one pixel, so {7, 9} twice gives a box to 8, 10. The check concerns
// the corners as given: two different ones that both clamp to 0, 0 write nothing, and the call
// still returns 1.
TEST(PclxlCoordinates, Rectangles) {
    struct Case {
        const char* label;
        POINTL a, b;
        const char* bytes;
    } cases[] = {
        {"identical corners: one pixel", {7, 9}, {7, 9}, "E1 07 00 09 00 08 00 0A 00 F8 42 A0"},
        {"both below zero clamp to one point: nothing", {-9, -9}, {-2, -3}, ""},
        {"clamped to uint16", {-5, 2}, {70000, 4}, "E1 00 00 02 00 FF FF 04 00 F8 42 A0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        // Gray output is chosen so that the rectangle is one operator and not a path.
        ctx.SetGray(true);
        EXPECT_EQ(WriteRectangle(ctx.get(), c.a, c.b), 1);
        EXPECT_EQ(Hex(ctx.Take()), c.bytes);
        EXPECT_TRUE(ValidBody(ctx.Body(), true));
    }
}

// The conversion lets the source take the pattern's place: F0, the pattern alone, becomes CC, the
// source alone, and 5A, pattern XOR destination, becomes 66. Codes that already depend on the
// source in another way are refused and handed back unchanged.
TEST(PclxlRop, PatternRopsInSourceForm) {
    struct Case {
        DWORD rop;
        BYTE out;
        bool ok;
    } cases[] = {
        {0xF0, 0xCC, true},  {0x5A, 0x66, true},  {0x03, 0x03, true},
        {0xCC, 0xCC, false}, {0x66, 0x66, false}, {0xB8, 0xB8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rop);
        BYTE out = 0;
        // 03 uses pattern and source alike, so it converts to itself and still succeeds. A caller
        // has to go by the result, not by whether the byte changed.
        EXPECT_EQ(bool(PatternRopToSourceRop(c.rop, &out)), c.ok);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(kMixToRop3[R2_COPYPEN & 0xF], 0xF0);
    // R2_WHITE is 16, which the mask turns into index 0. Without the mask the lookup would run
    // past the sixteen entries the mask can reach.
    EXPECT_EQ(kMixToRop3[R2_WHITE & 0xF], 0xFF);
    EXPECT_EQ(kMixToSourceRop3[R2_NOP], 0xAA);
}

// A realised brush record with its rows and palette behind it.
struct BrushRecord {
    // Header, rows and palette share one allocation, as the code under test finds the last two by
    // offsets from the record's start. The default hatch of 99 is no hatch style, so the brush
    // counts as an ordinary pattern.
    BrushRecord(DWORD w, DWORD h, DWORD format, std::vector<DWORD> palette, DWORD hatch = 99) {
        const DWORD stride = BrushRowStride(format, w);
        bytes.assign(sizeof(RealizedBrush) + stride * h + 4 * palette.size(), 0);
        b()->width = w;
        b()->height = h;
        b()->format = format;
        b()->dataBytes = stride * h;
        b()->paletteCount = DWORD(palette.size());
        // The palette offset counts from the start of the record, header included, not from the
        // first row.
        b()->paletteOffset = DWORD(sizeof(RealizedBrush)) + b()->dataBytes;
        b()->hatchStyle = hatch;
        if (!palette.empty()) std::memcpy(b()->palette(), palette.data(), 4 * palette.size());
    }
    // The pointer leads into bytes, so it is good only while this record lives and its vector is
    // not resized.
    RealizedBrush* b() { return reinterpret_cast<RealizedBrush*>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

// There are ten slots with pattern ids 10 to 19. The eleventh brush wraps round to slot 0 and
// takes id 10 again, while slot 1 still holds the second brush, 101.
TEST(PclxlPatterns, ElevenPatternsReuseSlotZero) {
    CaptureContext ctx;
    ctx.SetGray(false);
    BrushRecord r(8, 8, kBrush1Bit, {0x000000, 0xFFFFFF});
    for (int i = 0; i < 11; ++i) {
        r.b()->brushId = DWORD(100 + i);
        ASSERT_TRUE(DefineRasterPatternBrush(ctx.get(), r.b(), FALSE));
        EXPECT_EQ(ctx->pdlPatternId, DWORD(i == 10 ? 10 : 10 + i));
    }
    EXPECT_EQ(ctx->patternBrushIds[0], 110u);
    EXPECT_EQ(ctx->patternBrushIds[1], 101u);
    // patternSlot is the slot to be used next, so after the wrap it is 1.
    EXPECT_EQ(ctx->patternSlot, 1u);
    const Bytes body = ctx.Body();
    const std::string hex = Hex(body);
    // First and last occurrence differ only if the definition of id 10 appears more than once, so
    // the reused slot was really sent anew.
    EXPECT_NE(hex.rfind("C3 0A 00 F8 69"), hex.find("C3 0A 00 F8 69")) << "id 10 defined twice";
    EXPECT_TRUE(ValidBody(body, false));
}

// The brush is 16 by 16, so magnification shows in the target size: 30 in hex is 48, three times,
// and 80 is 128, eight times. The length after B4 FA is the row data: 16 rows of 4 bytes give 40
// for 1-bit, 16 * 16 gives 100 for one byte a pixel, and three times that gives 300 for RGB.
TEST(PclxlPatterns, RasterPatternBytes) {
    struct Case {
        const char* label;
        bool gray;
        DWORD format;
        DWORD hatch;
        BOOL transparent;
        const char* head;  // from ColorMapping to the embedded length
        LONG dpi;
        bool fine = false;  // the model's fine mode, on
    } cases[] = {
        {"hatch at 600 dpi: magnified 3 times, transparent white", false, kBrush1Bit, 2, TRUE,
         "C0 01 F8 64 C0 00 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 30 00 30 00 F8 67 "
         "C3 0A 00 F8 69 C0 00 F8 68 B3 C1 00 00 F8 6D C1 10 00 F8 63 C0 00 F8 65 B4 FA 40 00 00 "
         "00",
         600},
        {"hatch at 300 dpi: 2 times", false, kBrush1Bit, 0, FALSE,
         "C0 01 F8 64 C0 00 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 20 00 20 00 F8 67", 300},
        {"hatch at 1200 dpi: 6 times", false, kBrush1Bit, 5, FALSE,
         "C0 01 F8 64 C0 00 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 60 00 60 00 F8 67", 1200},
        {"hatch in fine mode: pixel for pixel", false, kBrush1Bit, 2, FALSE,
         "C0 01 F8 64 C0 00 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 10 00 10 00 F8 67", 600, true},
        {"1-bit pattern, not a hatch, at 600 dpi: 4 times", false, kBrush1Bit, 6, FALSE,
         "C0 01 F8 64 C0 00 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 40 00 40 00 F8 67", 600},
        {"1-bit pattern, not a hatch, at 1200 dpi: 8 times", false, kBrush1Bit, 99, FALSE,
         "C0 01 F8 64 C0 00 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 80 00 80 00 F8 67", 1200},
        {"8-bit pattern at 300 dpi, gray page pattern", true, kBrush8Bit, 99, FALSE,
         "C0 01 F8 64 C0 02 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 20 00 20 00 F8 67 "
         "C3 0A 00 F8 69 C0 01 F8 68 B3 C1 00 00 F8 6D C1 10 00 F8 63 C0 00 F8 65 B4 FA 00 01 00 "
         "00",
         300},
        {"24-bit in gray: one gray byte a pixel", true, kBrush24Bit, 99, FALSE,
         "C0 00 F8 64 C0 02 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 40 00 40 00 F8 67 "
         "C3 0A 00 F8 69 C0 01 F8 68 B3 C1 00 00 F8 6D C1 10 00 F8 63 C0 00 F8 65 B4 FA 00 01 00 "
         "00",
         600},
        {"24-bit in colour: RGB rows", false, kBrush24Bit, 99, FALSE,
         "C0 00 F8 64 C0 02 F8 62 C1 10 00 F8 6C C1 10 00 F8 6B D1 40 00 40 00 F8 67 "
         "C3 0A 00 F8 69 C0 00 F8 68 B3 C1 00 00 F8 6D C1 10 00 F8 63 C0 00 F8 65 B4 FA 00 03 00 "
         "00",
         600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        ctx.SetGray(c.gray);
        ctx->devmode.dm.dmPrintQuality = SHORT(c.dpi);
        if (c.fine) {
            // The test sets both the feature bit and the devmode's own setting to get
            // pixel-for-pixel patterns at 600 dpi, where the same hatch is otherwise tripled.
            ctx->devmode.priv.modelFeatures2 |= MF2_FINE_MODE;
            ctx->devmode.priv.fineMode = 1;
        }
        std::vector<DWORD> palette;
        // Entry 0 is red on purpose: the transparent case must turn it white, which could not be
        // seen if it were white already.
        if (c.format == kBrush1Bit) palette = {0x0000FF, 0x000000};
        if (c.format == kBrush8Bit)
            for (DWORD i = 0; i < 200; ++i) palette.push_back(i * 0x010101);
        BrushRecord r(16, 16, c.format, palette, c.hatch);
        // 37 is odd, so 256 bytes in a row take 256 different values before the pattern repeats.
        for (DWORD i = 0; i < r.b()->dataBytes; ++i) r.b()->rows()[i] = BYTE(i * 37);
        ASSERT_TRUE(DefineRasterPatternBrush(ctx.get(), r.b(), c.transparent));
        const std::string hex = Hex(ctx.Take());
        EXPECT_NE(hex.find(c.head), std::string::npos) << hex.substr(0, 400);
        EXPECT_NE(hex.find("B5"), std::string::npos);
        // Defining a pattern also selects it: the command with the pattern id ends in 63, as the
        // brush colour commands do.
        EXPECT_NE(hex.rfind("C3 0A 00 F8 08 63"), std::string::npos);
        EXPECT_EQ(ctx->pdlStateFlags & 0xF0, kPdlPatternBrush);
        if (c.transparent) {
            // The white is written into the caller's own record, not into a copy. A brush used
            // transparently once keeps the changed palette.
            EXPECT_EQ(r.b()->PaletteEntry(0), 0xFFFFFFu);
        }
        pclxl::Result res;
        EXPECT_TRUE(ValidBody(ctx.Body(), c.gray, &res));
        // Body still covers the bytes taken above, so the validator sees the one pattern and its
        // data.
        ASSERT_EQ(res.images.size(), 1u);
        EXPECT_TRUE(res.images[0].pattern);
    }
}

// A width of zero is accepted, not refused. The slot still moves on, so the next brush gets the
// second pattern id.
TEST(PclxlPatterns, EmptyBrushTakesASlotAndWritesNothing) {
    CaptureContext ctx;
    BrushRecord r(0, 8, kBrush1Bit, {0, 0xFFFFFF});
    EXPECT_TRUE(DefineRasterPatternBrush(ctx.get(), r.b(), FALSE));
    EXPECT_TRUE(ctx.Take().empty());
    EXPECT_EQ(ctx->patternSlot, 1u);
}

TEST(PclxlPatterns, SolidAndRefusedBrushes) {
    CaptureContext ctx;
    BRUSHOBJ solid{};
    // A solid colour in the brush object is enough: no realised record is needed for it.
    solid.iSolidColor = 0x00FF00;
    EXPECT_TRUE(SelectFillBrush(ctx.get(), &solid, FALSE));
    EXPECT_EQ(ctx->pdlStateFlags & kPdlSolidBrush, kPdlSolidBrush);
    std::vector<DWORD> big(257, 0);
    BrushRecord r(8, 8, kBrush8Bit, big);
    BRUSHOBJ pattern{};
    // 0xFFFFFFFF marks a brush without a solid colour, which sends SelectFillBrush to the record
    // behind pvRbrush.
    pattern.iSolidColor = 0xFFFFFFFF;
    pattern.pvRbrush = r.b();
    EXPECT_FALSE(SelectFillBrush(ctx.get(), &pattern, FALSE)) << "more than 256 colours";
}

}  // namespace
}  // namespace pclscript

namespace pclscript {
namespace {

// The call also records the font's units per em in the context, 2048 for this face. A null font
// object gives -1, a value that no real em size can have.
TEST(PclxlLines, FontTransformScaleIsTheEmInPixels) {
    const char* face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(face)) GTEST_SKIP() << "DejaVu Sans not installed";
    test::CaptureContext ctx;
    FONTOBJ* fo = winplat::engine::CreateFont(face, 0, 100, 0, nullptr);
    ASSERT_NE(fo, nullptr);
    XFORML m{};
    const LONG em = GetFontTransformScale(ctx.get(), fo, &m);
    // One pixel of tolerance allows for rounding on the way from font units to pixels.
    EXPECT_NEAR(em, 100, 1);
    EXPECT_EQ(ctx->fontEmUnits, 2048);
    winplat::engine::DeleteFont(fo);
    EXPECT_EQ(GetFontTransformScale(ctx.get(), nullptr, &m), -1);
}

}  // namespace
}  // namespace pclscript

namespace pclscript {
namespace {

// Two different clips of equal bounds are two clips to the printer, however
// their hashes fall: two different regions of equal bounds, and two forced to
// one hash. Each is sent and made the clip when it follows the other.
TEST(PclxlClip, DifferentClipsOfEqualBoundsAreEachSent) {
    const struct {
        const char* label;
        bool alike;
    } cases[] = {{"regions of equal bounds", false}, {"every hash forced alike", true}};
    // Both regions span 100 to 1100 each way and share the top strip. They differ only in where
    // the lower box starts, at 515 or at 963, so a comparison of bounds cannot tell them apart.
    const winplat::engine::Region a{{100, 100, 1100, 108}, {515, 108, 1100, 1100}};
    const winplat::engine::Region b{{100, 100, 1100, 108}, {963, 108, 1100, 1100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The setting lasts as long as this object, and it has to exist before the clips are made.
        // It ends with the loop pass, so it does not reach other cases.
        winplat::engine::ClipHashesAlikeForTesting hashes(c.alike);
        test::CaptureContext ctx;
        CLIPOBJ* first = winplat::engine::CreateClip(&a, RECTL{0, 0, 4960, 7016});
        CLIPOBJ* second = winplat::engine::CreateClip(&b, RECTL{0, 0, 4960, 7016});
        ASSERT_EQ(first->iDComplexity, DC_COMPLEX);
        ASSERT_EQ(second->iDComplexity, DC_COMPLEX);
        ASSERT_TRUE(SelectClip(ctx.get(), first));
        ctx.Take();
        // Going from the first clip to the second and back checks both directions. The return must
        // be sent again too, since the printer holds one clip at a time.
        for (CLIPOBJ* next : {second, first}) {
            EXPECT_FALSE(IsClipAlreadySent(ctx.get(), next));
            ASSERT_TRUE(SelectClip(ctx.get(), next));
            const std::string sent = test::Hex(ctx.Take());
            EXPECT_EQ(sent.substr(0, 2), "85") << sent << ": a new path first";
            EXPECT_NE(sent.find("C0 00 F8 53 62"), std::string::npos) << sent << ": made the clip";
            EXPECT_EQ(ctx->pdlClipId, next->iUniq);
        }
        EXPECT_TRUE(test::ValidBody(ctx.Body(), false));
        winplat::engine::DeleteClip(second);
        winplat::engine::DeleteClip(first);
    }
}

// The clips a body sets (rectangles with their box, paths as "clip path")
// and the rectangles it fills, in order.
std::vector<std::string> ClipsAndFills(const pclxl::Result& r) {
    std::vector<std::string> out;
    for (const pclxl::Operation& op : r.operations) {
        if (op.code == 0x62) out.push_back("clip path");
        if (op.code != 0x68 && op.code != 0xA0) continue;
        for (const pclxl::Attribute& a : op.attributes) {
            if (a.id != 0x42) continue;
            std::string s = op.code == 0x68 ? "clip" : "fill";
            for (int64_t v : a.ints) s += " " + std::to_string(v);
            out.push_back(s);
        }
    }
    return out;
}

// A clip kept as figures of its own is filled once over its bounds under
// its path; a clip of rectangles, or one whose path cannot be had, is filled
// rectangle by rectangle, rectangles one above the other of one width
// merged; a rectangle clip is its bounds, once.
TEST(PclxlFill, ClipAreasAreFilledUnderTheClipPathOrRectangleByRectangle) {
    // The first two boxes have the same left and right edges and meet at y = 5, so they should
    // come out merged as 0 0 10 9. The third stands apart and stays on its own.
    const winplat::engine::Region region = {{0, 0, 10, 5}, {0, 5, 10, 9}, {20, 6, 30, 9}};
    // POINTFIX coordinates are fixed point with four fraction bits, so pixel 10 is stored as 160.
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    const winplat::engine::ClipRef twoBoxes = winplat::engine::MakePathClip(
        region,
        {{fx(0, 0), fx(10, 0), fx(10, 9), fx(0, 9)}, {fx(20, 6), fx(30, 6), fx(30, 9), fx(20, 9)}},
        FP_ALTERNATEMODE);
    struct Case {
        const char* label;
        std::function<CLIPOBJ*()> make;
        std::vector<std::string> want;
    } cases[] = {
        {"a region",
         [&] {
             winplat::engine::Region r = region;
             return winplat::engine::CreateClip(&r, RECTL{0, 0, 30, 9});
         },
         {"clip 0 0 10 9", "fill 0 0 10 9", "clip 20 6 30 9", "fill 20 6 30 9"}},
        {"a clip made from a path",
         [&] {
             return winplat::engine::CreateClip(twoBoxes, POINTL{0, 0}, RECTL{0, 0, 30, 9});
         },
         {"clip path", "fill 0 0 30 9"}},
        {"a clip made from a path that cannot be had",
         [&] {
             CLIPOBJ* c = winplat::engine::CreateClip(twoBoxes, POINTL{0, 0}, RECTL{0, 0, 30, 9});
             // The clip has the same figures as the case before, but without a path it must fall
             // back to the same rectangles as the plain region.
             winplat::engine::SetClipPathless(c, true);
             return c;
         },
         {"clip 0 0 10 9", "fill 0 0 10 9", "clip 20 6 30 9", "fill 20 6 30 9"}},
        {"a rectangle",
         [] {
             CLIPOBJ* rect = winplat::engine::CreateClip(nullptr, RECTL{4, 4, 8, 8});
             rect->iDComplexity = DC_RECT;
             return rect;
         },
         {"clip 4 4 8 8", "fill 4 4 8 8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::CaptureContext ctx;
        // ClipsAndFills looks for the Rectangle operator, which fills use in gray output. In
        // colour the fill would be a path and would be missing from the list.
        ctx.SetGray(true);
        BRUSHOBJ brush{};
        brush.iSolidColor = 0x000000;
        CLIPOBJ* clip = c.make();
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(FillClipWithBrush(ctx.get(), nullptr, clip, &brush, nullptr, 0xF0, FALSE));
        pclxl::Result r;
        ASSERT_TRUE(test::ValidBody(ctx.Body(), true, &r));
        EXPECT_EQ(ClipsAndFills(r), c.want);
        winplat::engine::DeleteClip(clip);
    }
}

}  // namespace
}  // namespace pclscript

namespace pclscript {
namespace {

// A clip made from a path goes to the printer as the path's own figures (its
// points, however many rows its region has), made the clip by the rule the
// clip was made with; the rule is sent only when the printer's differs, and
// the same path under another rule is another clip.
TEST(PclxlClip, PathMadeClipGoesOutAsItsFiguresWithItsRule) {
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    struct Case {
        const char* label;
        std::vector<std::vector<POINTFIX>> figures;
        ULONG rule;
        int clipMode;  // ClipMode: 0 non-zero winding, 1 even-odd
        size_t points;
    } cases[] = {
        {"an even-odd frame with a hole",
         {{fx(100, 100), fx(1000, 100), fx(1000, 1000), fx(100, 1000)},
          {fx(400, 400), fx(700, 400), fx(700, 700), fx(400, 700)}},
         FP_ALTERNATEMODE,
         1,
         8},
        {"a winding star",
         {{fx(550, 100), fx(820, 1000), fx(100, 440), fx(1000, 440), fx(280, 1000)}},
         FP_WINDINGMODE,
         0,
         5},
    };
    // Slanted edges give a region of one rectangle per row.
    winplat::engine::Region rows;
    // This makes 900 rectangles, one pixel high, whose left edge changes from row to row, so that
    // they cannot be merged. Sent as boxes of 8 coordinate bytes they would take at least 7200
    // bytes.
    for (LONG y = 100; y < 1000; ++y) rows.push_back(RECTL{100 + y % 7, y, 900 - y % 5, y + 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        winplat::engine::ClipRef shape = winplat::engine::MakePathClip(rows, c.figures, c.rule);
        CLIPOBJ* clip = winplat::engine::CreateClip(shape, POINTL{0, 0}, RECTL{0, 0, 4960, 7016});
        ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
        ASSERT_TRUE(SendClipPath(ctx.get(), clip, nullptr));
        const Bytes body = ctx.Take();
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(body, true, &r));
        size_t figures = 0, points = 0;
        // -1 means that no rule has been seen. Zero would not do, since it is the winding rule's
        // own value.
        int clipMode = -1, replaced = 0;
        bool modeBeforeClip = false;
        for (const pclxl::Operation& op : r.operations) {
            // A figure's first point comes with its cursor command and the rest with its line
            // commands. The frame gives 2 starts and 2 * 3 line points, 8 in all, and the star 1 +
            // 4. The edge back to the start is not a point of its own.
            if (op.code == 0x6B) ++figures, ++points;  // SetCursor: a figure's start
            if (op.code == 0x9B || op.code == 0x9D) {  // LinePath, LineRelPath
                const pclxl::Attribute* n = nullptr;
                for (const auto& a : op.attributes)
                    if (a.id == 0x4D) n = &a;
                // A line command without the count attribute carries a single point.
                points += n ? size_t(n->ints[0]) : 1;
            }
            if (op.code == 0x7F)
                for (const auto& a : op.attributes)
                    if (a.id == 0x54) clipMode = int(a.ints[0]);
            if (op.code == 0x62) {
                ++replaced;
                // The rule has to reach the printer before the path becomes the clip, or the path
                // would be filled in by the rule of an earlier clip.
                modeBeforeClip = clipMode >= 0;
            }
        }
        EXPECT_EQ(figures, c.figures.size());
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(clipMode, c.clipMode);
        EXPECT_EQ(replaced, 1);
        EXPECT_TRUE(modeBeforeClip);
        // The size limit shows that the figures were sent and not the 900 rows, which could not
        // fit in 200 bytes.
        EXPECT_LT(body.size(), 200u);

        // The same clip again: known as sent, nothing written.
        ASSERT_TRUE(SendClipPath(ctx.get(), clip, nullptr));
        EXPECT_TRUE(ctx.Take().empty());
        // The same path by the other rule: the printer is told the rule and
        // makes the path the clip again.
        CLIPOBJ* other = winplat::engine::CreateClip(
            winplat::engine::MakePathClip(
                rows, c.figures, c.rule == FP_WINDINGMODE ? FP_ALTERNATEMODE : FP_WINDINGMODE),
            POINTL{0, 0}, RECTL{0, 0, 4960, 7016});
        ASSERT_TRUE(SendClipPath(ctx.get(), other, nullptr));
        const std::string again = Hex(ctx.Take());
        // The expected rule is the opposite of the case's own: after an even-odd clip, 1, the
        // winding value 0 must be sent.
        EXPECT_NE(again.find(c.clipMode ? "C0 00 F8 54 7F" : "C0 01 F8 54 7F"), std::string::npos)
            << again;
        EXPECT_NE(again.find("C0 00 F8 53 62"), std::string::npos) << again;
        winplat::engine::DeleteClip(other);
        winplat::engine::DeleteClip(clip);
    }
}

}  // namespace
}  // namespace pclscript
