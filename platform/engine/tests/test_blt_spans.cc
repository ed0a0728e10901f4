// The engine's bit-block transfers work on row spans and machine words; here
// they are held to the per-pixel form (every pixel read, combined by the
// ROP's truth table and written on its own) on random bitmaps: every ROP3 in
// every format, masks, pattern brushes, colour translations, translated,
// clipped and overlapping copies, and spans starting at every bit offset.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

using namespace winplat::engine;
using enginetest::Bitmap;
using enginetest::FillRandom;
using enginetest::Formula;

namespace {

// Holds EngBitBlt to a slow model that works out each pixel on its own. A test describes a
// transfer in a Blt, fills the bitmap before with random pixels, copies it to target and calls
// Check. Check lets Reference compute the expected pixels, runs the engine on target and compares
// the two. The brush is passed separately, so the Blt's solid, pattern, patXlate, brushMask and
// org must describe that same brush, or the two sides draw different things.
ULONG FormatMask(int bpp) {
    // Shifting a 32-bit one by 32 places is undefined, so 32 bits are handled apart. For 24, the
    // shift gives 0xFFFFFF.
    return bpp >= 32 ? 0xFFFFFFFF : (1u << bpp) - 1;
}

// A ROP3 is a table of eight bits indexed by P * 4 + S * 2 + D. It depends on S if two entries
// that differ only in S disagree, and these lie 2 bits apart. 0xCC gives 0x33 ^ 0xCC = 0xFF, so it
// does; 0xF0 gives 0x3C ^ 0xF0 = 0xCC, which has no bit in 0x33.
bool UsesS(BYTE rop) {
    return ((rop >> 2) ^ rop) & 0x33;
}
// The same test for P, whose paired entries lie 4 bits apart. 0xF0 gives 0xFF and depends on P;
// 0xCC gives 0xC0, which has no bit in 0x0F.
bool UsesP(BYTE rop) {
    return ((rop >> 4) ^ rop) & 0x0F;
}

// A remainder that is never negative for a positive m, so a pattern also repeats to the left of
// and above its origin: Mod(-1, 7) is 6. The 64-bit argument leaves room for the caller's
// subtraction.
LONG Mod(int64_t a, LONG m) {
    return static_cast<LONG>(((a % m) + m) % m);
}

// One transfer's operands as the per-pixel form sees them.
struct Blt {
    // May reach outside the target. The pointers below are borrowed, and whoever fills in the
    // struct keeps the objects alive until Check returns.
    RECTL rect{};
    const Bitmap* src = nullptr;  // null: no source; the target itself for an overlap
    bool srcIsTarget = false;
    POINTL srcPt{0, 0};
    XLATEOBJ* xlate = nullptr;
    const Bitmap* mask = nullptr;  // an explicit mask
    POINTL maskPt{0, 0};
    const Bitmap* brushMask = nullptr;  // the brush's own mask, tiled like its pattern
    // Used only when pattern is null.
    ULONG solid = 0;
    const Bitmap* pattern = nullptr;
    XLATEOBJ* patXlate = nullptr;
    POINTL org{0, 0};
    const Region* clip = nullptr;
    // The low byte is the ROP3 where the mask is set and the high byte the one where it is clear.
    // The default copies the source in both.
    ROP4 rop4 = 0xCCCC;
};

// The per-pixel form on the target as it was before (`before`).
void Reference(const Blt& b, const Bitmap& before, Bitmap& out) {
    const SURFOBJ* so = before.so;
    const int bpp = before.Bpp();
    const BYTE fg = static_cast<BYTE>(b.rop4), bg = static_cast<BYTE>(b.rop4 >> 8);
    // An overlapping copy reads from the untouched copy and not from out, so the order in which
    // pixels are visited cannot change the result.
    const Bitmap* src = b.srcIsTarget ? &before : b.src;
    // Only the loop bounds are cut to the target. Source and mask positions are still counted from
    // rect.left and rect.top, so cutting an edge does not shift them.
    for (LONG y = std::max<LONG>(b.rect.top, 0); y < std::min(b.rect.bottom, so->sizlBitmap.cy);
         ++y)
        for (LONG x = std::max<LONG>(b.rect.left, 0); x < std::min(b.rect.right, so->sizlBitmap.cx);
             ++x) {
            if (b.clip) {
                bool in = false;
                for (const RECTL& r : *b.clip)
                    in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                // A skipped pixel keeps what out already held, which Check set to the starting
                // pixels.
                if (!in) continue;
            }
            BYTE rop = fg;
            // The mask matters only when the two ROP3s differ. A Blt whose bytes differ must
            // therefore set mask or brushMask, while one with equal bytes may leave both null.
            if (fg != bg) {
                bool on = false;
                if (b.brushMask) {
                    const SIZEL& sz = b.brushMask->so->sizlBitmap;
                    // The brush's mask repeats from the brush origin, like its pattern. An
                    // explicit mask is placed relative to the rectangle and does not repeat.
                    on = b.brushMask->Get(Mod(int64_t{x} - b.org.x, sz.cx),
                                          Mod(int64_t{y} - b.org.y, sz.cy));
                } else {
                    // maskPt belongs to the rectangle's own corner, even when that is off the
                    // target. With rect.left = -3 and maskPt.x = 0, target column 0 reads mask
                    // column 3.
                    int64_t mx = int64_t{b.maskPt.x} + x - b.rect.left;
                    int64_t my = int64_t{b.maskPt.y} + y - b.rect.top;
                    const SIZEL& sz = b.mask->so->sizlBitmap;
                    // Beyond the mask's edges a pixel counts as clear and gets the background
                    // ROP3.
                    on = mx >= 0 && my >= 0 && mx < sz.cx && my < sz.cy &&
                         b.mask->Get(static_cast<LONG>(mx), static_cast<LONG>(my));
                }
                rop = on ? fg : bg;
            }
            ULONG S = 0, P = 0;
            // Tested on the ROP3 chosen for this pixel, so in a masked transfer a missing source
            // pixel matters only where the chosen ROP3 reads it.
            if (UsesS(rop)) {
                int64_t sx = int64_t{b.srcPt.x} + x - b.rect.left;
                int64_t sy = int64_t{b.srcPt.y} + y - b.rect.top;
                const SIZEL& sz = src->so->sizlBitmap;
                // With no source pixel to read, the target pixel stays as it was, whatever the
                // ROP3 would have made of the rest.
                if (sx < 0 || sy < 0 || sx >= sz.cx || sy >= sz.cy) continue;
                S = XLATEOBJ_iXlate(b.xlate,
                                    src->Get(static_cast<LONG>(sx), static_cast<LONG>(sy)));
            }
            if (UsesP(rop)) {
                if (b.pattern) {
                    const SIZEL& sz = b.pattern->so->sizlBitmap;
                    // The pattern is tiled from org first, and the pixel found is then translated
                    // to the target's colours.
                    P = XLATEOBJ_iXlate(b.patXlate,
                                        b.pattern->Get(Mod(int64_t{x} - b.org.x, sz.cx),
                                                       Mod(int64_t{y} - b.org.y, sz.cy)));
                } else {
                    P = b.solid;
                }
            }
            // D comes from before, and the result is cut to the pixel's width, since translated
            // colours may carry more bits than the format holds.
            out.Set(x, y, Formula(rop, P, S, before.Get(x, y), FormatMask(bpp)));
        }
}

struct Format {
    const char* name;
    ULONG format;
};
const Format kFormats[] = {{"1bpp", BMF_1BPP},   {"4bpp", BMF_4BPP},   {"8bpp", BMF_8BPP},
                           {"16bpp", BMF_16BPP}, {"24bpp", BMF_24BPP}, {"32bpp", BMF_32BPP}};

// Runs one transfer both ways and compares every pixel of the target.
void Check(const Blt& b, Bitmap& target, const Bitmap& before, BRUSHOBJ* brush) {
    // Takes the target's row order too; a positive lDelta means top-down.
    Bitmap expected(target.so->sizlBitmap.cx, target.so->sizlBitmap.cy, target.so->iBitmapFormat,
                    target.so->lDelta > 0);
    // Reference skips clipped pixels and those without a source, so expected must already hold
    // their old values.
    expected.CopyFrom(before);
    Reference(b, before, expected);
    RECTL bounds{0, 0, target.so->sizlBitmap.cx, target.so->sizlBitmap.cy};
    CLIPOBJ* co = b.clip ? CreateClip(b.clip, bounds) : nullptr;
    RECTL r = b.rect;
    POINTL srcPt = b.srcPt, maskPt = b.maskPt, org = b.org;
    // For an overlap the engine is given the target itself as source, whereas Reference reads its
    // saved copy.
    SURFOBJ* src = b.srcIsTarget ? target.so : (b.src ? b.src->so : nullptr);
    // A failed assertion here leaves only this function, and the calling test goes on to its next
    // case.
    ASSERT_TRUE(EngBitBlt(target.so, src, b.mask ? b.mask->so : nullptr, co, b.xlate, &r,
                          src ? &srcPt : nullptr, b.mask ? &maskPt : nullptr, brush, &org, b.rop4));
    DeleteClip(co);
    // Three wrong pixels are enough to show a pattern. Both loops stop there, which keeps a broken
    // ROP from flooding the log.
    int bad = 0;
    for (LONG y = 0; y < target.so->sizlBitmap.cy && bad < 3; ++y)
        for (LONG x = 0; x < target.so->sizlBitmap.cx && bad < 3; ++x)
            if (target.Get(x, y) != expected.Get(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": expected " << std::hex
                              << expected.Get(x, y) << ", got " << target.Get(x, y);
                ++bad;
            }
}

}  // namespace

// Every ROP3 as the foreground of a ROP4, in every target format, with a
// random span, source, mask and brush for each: the fast form against the
// per-pixel form.
TEST(BitBltSpans, EveryRopInEveryFormatAgainstThePerPixelForm) {
    std::mt19937 rng(20261215);
    const ULONG table[16] = {0x00000000, 0xFFFFFFFF, 0x00A5C3E7, 0x12345678, 0x0F0F0F0F, 0x1,
                             0x80808080, 0x7E,       0xDEADBEEF, 0x5555AAAA, 0x3,        0xFF00FF,
                             0x9,        0x0BADF00D, 0xC0FFEE,   0x2};
    XLATEOBJ* xlate8 = CreateXlateTable(table, 16);  // sources of 8 bits: entries past 16 are 0
    // Starts at the fifth entry, so a source bit of 0 becomes 0x0F0F0F0F and a bit of 1 becomes
    // 0x1.
    XLATEOBJ* xlate1 = CreateXlateTable(table + 4, 2);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        // 77 is not a multiple of 8, so at 1 bit per pixel the rows end in the middle of a byte.
        const LONG W = 77, H = 7;
        Bitmap src(W + 9, H + 3, f.format), src8(W + 9, H + 3, BMF_8BPP),
            src1(W + 9, H + 3, BMF_1BPP), mask(W + 11, H + 4, BMF_1BPP), pat(7, 3, f.format),
            pat1(5, 3, BMF_1BPP), brushMask(9, 2, BMF_1BPP);
        for (Bitmap* b : {&src, &src8, &src1, &mask, &pat, &pat1, &brushMask}) FillRandom(*b, rng);
        BRUSHOBJ* patBrush = CreatePatternBrush(pat.h, nullptr, nullptr);
        BRUSHOBJ* xlPatBrush = CreatePatternBrush(pat1.h, nullptr, xlate1);
        BRUSHOBJ* maskedBrush = CreatePatternBrush(pat.h, brushMask.h, nullptr);
        // The 1 by 1 bitmap exists only to ask for the format's bits per pixel. The colour is cut
        // to that width so that Blt and brush hold the same value.
        ULONG solidColor = rng() & FormatMask(Bitmap(1, 1, f.format).Bpp());
        BRUSHOBJ* solidBrush = winplat::engine::CreateSolidBrush(solidColor);
        ASSERT_TRUE(patBrush && xlPatBrush && maskedBrush && solidBrush);
        for (int rop = 0; rop < 256; ++rop) {
            for (bool topDown : {true, false}) {
                Bitmap before(W, H, f.format, topDown), target(W, H, f.format, topDown);
                FillRandom(before, rng);
                target.CopyFrom(before);
                Blt b;
                // left runs from -3 to 8 and the width from 1 to 70, so the rectangle may start
                // before the target or end at 78, one past its last column.
                LONG left = static_cast<LONG>(rng() % 12) - 3, width = 1 + rng() % 70;
                b.rect = RECTL{left, static_cast<LONG>(rng() % 3) - 1, left + width,
                               static_cast<LONG>(3 + rng() % 6)};
                // A source that may start before the source bitmap or run past it.
                int which = rng() % 4;
                // Values 0 and 3 both choose the source in the target's own format, which needs no
                // translation and so is drawn twice as often as either of the others.
                b.src = which == 1 ? &src8 : which == 2 ? &src1 : &src;
                b.xlate = which == 1 ? xlate8 : which == 2 ? xlate1 : nullptr;
                b.srcPt =
                    POINTL{static_cast<LONG>(rng() % 20) - 6, static_cast<LONG>(rng() % 6) - 2};
                int bgKind = rng() % 4;
                // Picks the background: the same ROP3, which needs no mask; 0xAA, which keeps the
                // target; the complement; or a random one. For rop 0xCC, the second choice gives
                // ROP4 0xAACC.
                BYTE bg = bgKind == 0   ? static_cast<BYTE>(rop)
                          : bgKind == 1 ? 0xAA
                          : bgKind == 2 ? static_cast<BYTE>(~rop)
                                        : static_cast<BYTE>(rng());
                b.rop4 = static_cast<ROP4>(rop | (bg << 8));
                int brushKind = rng() % 4;
                BRUSHOBJ* brush = brushKind == 0   ? solidBrush
                                  : brushKind == 1 ? patBrush
                                  : brushKind == 2 ? xlPatBrush
                                                   : maskedBrush;
                // From here to org the Blt repeats for Reference what the chosen brush already
                // holds for the engine.
                b.solid = solidColor;
                b.pattern = brushKind == 0 ? nullptr : brushKind == 2 ? &pat1 : &pat;
                b.patXlate = brushKind == 2 ? xlate1 : nullptr;
                b.org = POINTL{static_cast<LONG>(rng() % 15) - 7, static_cast<LONG>(rng() % 7) - 3};
                if (static_cast<BYTE>(rop) != bg) {
                    // A brush's own mask serves only a ROP that draws the brush.
                    bool drawsBrush = UsesP(static_cast<BYTE>(rop)) || UsesP(bg);
                    // The random bit is drawn only when the first two conditions hold. If any of
                    // the three fails, the explicit mask is used, so a ROP4 with two different
                    // bytes always has one of the masks.
                    if (brushKind == 3 && drawsBrush && rng() % 2) {
                        b.brushMask = &brushMask;
                    } else {
                        b.mask = &mask;
                        b.maskPt = POINTL{static_cast<LONG>(rng() % 16) - 5,
                                          static_cast<LONG>(rng() % 5) - 2};
                    }
                }
                SCOPED_TRACE(testing::Message()
                             << "rop4 " << std::hex << b.rop4 << std::dec << " rect " << b.rect.left
                             << "," << b.rect.top << "-" << b.rect.right << "," << b.rect.bottom
                             << " source " << which << " brush " << brushKind
                             << (b.brushMask ? " brush mask" : "")
                             << (topDown ? "" : " bottom-up"));
                Check(b, target, before, brush);
            }
        }
        for (BRUSHOBJ* br : {patBrush, xlPatBrush, maskedBrush, solidBrush}) DeleteBrush(br);
    }
    DeleteXlate(xlate8);
    DeleteXlate(xlate1);
}

// The common transfers of a page at every bit offset of the target, the
// source and the mask, whole and through a clip of several rectangles.
TEST(BitBltSpans, SpansAtEveryOffsetAndThroughClips) {
    struct RopCase {
        const char* name;
        ROP4 rop4;
        bool mask;
    };
    // 0xAAF0 draws the brush where the mask is set and 0xAACC the source; both keep the target
    // elsewhere.
    const RopCase rops[] = {{"copy", 0xCCCC, false},       {"and", 0x8888, false},
                            {"paint", 0xEEEE, false},      {"invert", 0x6666, false},
                            {"pattern", 0xF0F0, false},    {"pattern xor", 0x5A5A, false},
                            {"masked fill", 0xAAF0, true}, {"masked copy", 0xAACC, true},
                            {"dest invert", 0x5555, false}};
    // Several rectangles share a row band, with gaps between them, so one row of a transfer is
    // split into separate spans.
    const Region complex{{1, 0, 9, 2}, {3, 2, 40, 4}, {0, 4, 5, 6}, {20, 4, 61, 6}};
    std::mt19937 rng(5);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const LONG W = 64, H = 6;
        Bitmap src(W + 16, H, f.format), mask(W + 16, H, BMF_1BPP), pat(8, 8, f.format);
        for (Bitmap* b : {&src, &mask, &pat}) FillRandom(*b, rng);
        BRUSHOBJ* brush = CreatePatternBrush(pat.h, nullptr, nullptr);
        for (const RopCase& rc : rops)
            for (LONG dx = 0; dx < 9; ++dx)
                for (LONG sx = 0; sx < 9; ++sx)
                    for (bool clipped : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << rc.name << " target x " << dx << " source x " << sx
                                     << (clipped ? " clipped" : ""));
                        Bitmap before(W, H, f.format), target(W, H, f.format);
                        FillRandom(before, rng);
                        target.CopyFrom(before);
                        Blt b;
                        // The right edge is 56 + sx, so it moves along with the source offset
                        // while the left edge moves with dx. The width ranges from 48 (dx 8, sx 0)
                        // to 64 (dx 0, sx 8).
                        b.rect = RECTL{dx, 0, W - (8 - sx), H};
                        b.src = &src;
                        b.srcPt = POINTL{sx, 0};
                        if (rc.mask) {
                            b.mask = &mask;
                            // Keeps the mask's offset different from the source's: sx 0 gives 3
                            // and sx 6 gives 0.
                            b.maskPt = POINTL{(sx + 3) % 9, 0};
                        }
                        b.pattern = &pat;
                        b.rop4 = rc.rop4;
                        b.clip = clipped ? &complex : nullptr;
                        Check(b, target, before, brush);
                    }
        DeleteBrush(brush);
    }
}

// Clips of many spans a row, as a slanted comb's region is (every row its
// own band, spans a few pixels wide at every bit offset, the first and last
// running past the drawn rectangle), and of a few spans far apart, as a frame
// with holes is. Each transfer, the ones with a path of their own (solid
// fills, solid through a mask, plain and overlapping copies) among them,
// writes exactly the spans' pixels.
TEST(BitBltSpans, ThroughClipsOfManyAndOfFewSpansARow) {
    struct RopCase {
        const char* name;
        ROP4 rop4;
        bool mask, solid, overlap;
    };
    const RopCase rops[] = {{"solid fill", 0xF0F0, false, true, false},
                            {"solid through a mask", 0xAAF0, true, true, false},
                            {"copy", 0xCCCC, false, false, false},
                            {"overlapping copy", 0xCCCC, false, false, true},
                            {"pattern xor", 0x5A5A, false, false, false},
                            {"masked copy", 0xAACC, true, false, false},
                            {"masked pattern, background inverted", 0x55F0, true, false, false}};
    const LONG W = 300, H = 7;
    Region comb, frame;
    // Steps are 3 to 6 pixels and widths 1 to 3, so spans on a row may touch but do not overlap.
    // Row 0 starts with columns -3 to -2 and 1 to 3, right edges exclusive. The added 8 and 21
    // keep both remainders from going negative at x = -3.
    for (LONG y = 0; y < H; ++y)
        for (LONG x = -3 + y % 5; x < W + 4; x += 3 + (x + y + 8) % 4)
            comb.push_back(RECTL{x, y, x + 1 + (x * 7 + y + 21) % 3, y + 1});
    for (LONG y = 0; y < H; ++y) {
        // Moves the spans with each row, so no two rows share a band: row 0 has its single pixel
        // at column 70, row 6 at column 88.
        const LONG x = 3 * y;
        frame.insert(frame.end(), {RECTL{-5 + x, y, 2 + x, y + 1}, RECTL{70 + x, y, 71 + x, y + 1},
                                   RECTL{250 - x, y, W + 9, y + 1}});
    }
    const struct {
        const char* name;
        const Region* clip;
    } clips[] = {{"many spans", &comb}, {"few spans", &frame}};
    // The whole target, one that runs past its bottom, and one that starts above and left of it
    // and ends past its right edge.
    const RECTL rects[] = {{0, 0, W, H}, {5, 2, 271, 11}, {-4, -3, W + 5, 4}};
    std::mt19937 rng(17);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        Bitmap src(W + 16, H + 4, f.format), mask(W + 16, H + 4, BMF_1BPP), pat(8, 8, f.format);
        for (Bitmap* b : {&src, &mask, &pat}) FillRandom(*b, rng);
        BRUSHOBJ* patBrush = CreatePatternBrush(pat.h, nullptr, nullptr);
        const ULONG color = rng() & FormatMask(Bitmap(1, 1, f.format).Bpp());
        BRUSHOBJ* solidBrush = winplat::engine::CreateSolidBrush(color);
        for (const auto& clip : clips)
            for (const RopCase& rc : rops)
                for (const RECTL& rect : rects) {
                    SCOPED_TRACE(testing::Message()
                                 << clip.name << ", " << rc.name << ", rect " << rect.left << ","
                                 << rect.top << "-" << rect.right << "," << rect.bottom);
                    Bitmap before(W, H, f.format), target(W, H, f.format);
                    FillRandom(before, rng);
                    target.CopyFrom(before);
                    Blt b;
                    b.rect = rect;
                    if (rc.overlap)
                        b.srcIsTarget = true;
                    else
                        b.src = &src;
                    // An overlapping copy takes its pixels from 3 columns right and 1 row down in
                    // the same bitmap. Where that falls outside the bitmap, the target pixel is
                    // kept.
                    b.srcPt = POINTL{rc.overlap ? rect.left + 3 : 5, rc.overlap ? rect.top + 1 : 2};
                    if (rc.mask) {
                        b.mask = &mask;
                        b.maskPt = POINTL{3, 1};
                    }
                    b.solid = color;
                    // Reference looks at pattern before solid, so it must be null when the solid
                    // brush is the one passed to Check.
                    b.pattern = rc.solid ? nullptr : &pat;
                    b.rop4 = rc.rop4;
                    b.clip = clip.clip;
                    Check(b, target, before, rc.solid ? solidBrush : patBrush);
                }
        DeleteBrush(patBrush);
        DeleteBrush(solidBrush);
    }
}

// A copy within one surface reads the source as it was, in every direction.
TEST(BitBltSpans, OverlappingCopiesReadTheSourceAsItWas) {
    std::mt19937 rng(11);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        for (LONG dx = -9; dx <= 9; dx += 3)
            for (LONG dy = -2; dy <= 2; ++dy)
                for (ROP4 rop : {ROP4{0xCCCC}, ROP4{0x6666}}) {
                    SCOPED_TRACE(testing::Message()
                                 << "shift " << dx << "," << dy << " rop " << std::hex << rop);
                    Bitmap before(50, 8, f.format), target(50, 8, f.format);
                    FillRandom(before, rng);
                    target.CopyFrom(before);
                    Blt b;
                    // Shifts of up to 9 columns and 2 rows keep the 30 by 4 rectangle inside the
                    // 50 by 8 bitmap, and it still overlaps its source at every shift.
                    b.rect = RECTL{10 + dx, 2 + dy, 40 + dx, 6 + dy};
                    b.srcIsTarget = true;
                    b.srcPt = POINTL{10, 2};
                    b.rop4 = rop;
                    // Neither 0xCC nor 0x66 reads the pattern, so no brush is needed.
                    Check(b, target, before, nullptr);
                }
    }
}

// A solid colour through a mask, as text and filled paths are drawn: the
// runs of set mask bits at every length and place, masks that start before
// the rectangle or end inside it, mask rows that do not exist, clips, and
// padding bits past the mask's width (set here) that must not be read.
TEST(BitBltSpans, SolidThroughAMaskAgainstThePerPixelForm) {
    enum class Bits { Random, LongRuns, Alternating, AllSet };
    struct Case {
        const char* label;
        Bits bits;
        RECTL rect;
        POINTL maskPt;
        bool clipped, maskBottomUp;
    };
    // The mask is smaller than the target both ways, so some cases run off its edges. Its 181
    // columns end in the middle of a byte, which leaves padding bits in each row.
    const LONG W = 200, H = 9, MW = 181, MH = 7;
    const Case cases[] = {
        {"sparse bits over the whole target", Bits::Random, {0, 0, W, H}, {0, 0}, false, false},
        {"runs longer than a copy of 64 pixels",
         Bits::LongRuns,
         {3, 1, 190, 8},
         {0, 0},
         false,
         false},
        {"single pixels at every bit position",
         Bits::Alternating,
         {5, 0, 120, 6},
         {3, 0},
         false,
         false},
        {"mask starting before the rectangle",
         Bits::Random,
         {10, 0, 150, 7},
         {-7, 0},
         false,
         false},
        {"mask ending inside the rectangle: the rest kept",
         Bits::AllSet,
         {0, 0, W, H},
         {9, 0},
         false,
         false},
        {"mask rows above and below the mask kept",
         Bits::LongRuns,
         {0, 0, 170, H},
         {2, -2},
         false,
         false},
        {"rectangle past the target's edges",
         Bits::Random,
         {-6, -2, W + 5, H + 3},
         {0, 0},
         false,
         false},
        {"through a clip of several rectangles", Bits::LongRuns, {0, 0, W, H}, {1, 0}, true, false},
        {"bottom-up mask", Bits::Random, {2, 1, 160, 8}, {4, 0}, false, true},
    };
    // The last two bands lie one above the other with different columns, and the second and fourth
    // rectangles are wide enough to cut through long runs of mask bits.
    const Region complex{
        {1, 0, 9, 2}, {3, 2, 140, 4}, {0, 4, 5, 6}, {60, 4, 161, 6}, {70, 6, 75, 9}};
    std::mt19937 rng(1215);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const ULONG colour = rng() & FormatMask(Bitmap(1, 1, f.format).Bpp());
        BRUSHOBJ* solid = winplat::engine::CreateSolidBrush(colour);
        ASSERT_TRUE(solid);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            Bitmap mask(MW, MH, BMF_1BPP, !c.maskBottomUp);
            for (LONG y = 0; y < MH; ++y) {
                // Long runs: 1 to 150 set pixels, then 1 to 9 clear ones.
                LONG run = 0, gap = 0;
                for (LONG x = 0; x < MW; ++x) {
                    bool on = true;
                    // Sets about three bits in ten, which gives mostly short runs.
                    if (c.bits == Bits::Random) on = rng() % 10 < 3;
                    if (c.bits == Bits::Alternating) on = (x + y) % 2 == 0;
                    if (c.bits == Bits::LongRuns) {
                        // A new pair of lengths is drawn only when both counters are used up. With
                        // run 3 and gap 2, the next five bits are 1, 1, 1, 0, 0. Both start at
                        // zero on each row, so every row begins with a set run.
                        if (run == 0 && gap == 0) {
                            run = 1 + static_cast<LONG>(rng() % 150);
                            gap = 1 + static_cast<LONG>(rng() % 9);
                        }
                        on = run > 0;
                        if (run > 0)
                            --run;
                        else
                            --gap;
                    }
                    mask.Set(x, y, on ? 1 : 0);
                }
                // The row's padding past the width.
                for (LONG x = MW; x < static_cast<LONG>(std::abs(mask.so->lDelta)) * 8; ++x)
                    mask.Row(y)[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
            Bitmap before(W, H, f.format), target(W, H, f.format);
            FillRandom(before, rng);
            target.CopyFrom(before);
            Blt b;
            b.rect = c.rect;
            b.mask = &mask;
            b.maskPt = c.maskPt;
            b.solid = colour;
            // Foreground 0xF0 draws the solid colour and background 0xAA keeps the target. Neither
            // reads a source, so src stays null.
            b.rop4 = 0xAAF0;
            b.clip = c.clipped ? &complex : nullptr;
            Check(b, target, before, solid);
        }
        DeleteBrush(solid);
    }
}
