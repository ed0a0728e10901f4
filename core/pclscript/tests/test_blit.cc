// Blits: the ROP3 step table, every pattern ROP3 (alone, and beside another
// ROP3 chosen by the brush's or the call's mask) drawn into 1- and 24-bit
// bands against the ternary operation computed pixel by pixel, and the
// vector blit's choice between fill, image, both and the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/render/blit.h"
#include "pclscript/render/brush.h"
#include "pclscript/tests/blit_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

using test::DrawContext;
using test::EngBitmap;
using test::Ternary;

// Unpacks one table entry into (kind, ROP) pairs. The first two bytes form a little-endian word
// holding three bits per step, lowest first, and a zero kind ends the list; byte 2 + i is the ROP
// of step i. For 0xB8 the kinds 1, 2, 1 pack into 1 + 2 * 8 + 1 * 64 = 0x51, followed by the bytes
// 0x66, 0x88, 0x66. At most five steps fit.
std::vector<std::pair<int, BYTE>> Steps(BYTE rop3) {
    const BYTE* e = RopDecompositionEntry(rop3);
    const unsigned kinds = unsigned(e[0] | e[1] << 8);
    std::vector<std::pair<int, BYTE>> out;
    for (int i = 0; i < 5 && ((kinds >> (3 * i)) & 7); ++i)
        out.emplace_back(int((kinds >> (3 * i)) & 7), e[2 + i]);
    return out;
}

// Runs each entry's steps on single bits and compares with the ROP3 code itself. Raster operations
// work on each bit alone, so the eight combinations of pattern, source and destination settle the
// result for whole pixels too.
TEST(RopSteps, EveryPatternCodeHasStepsThatGiveItsResult) {
    int withSteps = 0;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const BYTE rop = BYTE(code);
        const auto steps = Steps(rop);
        // Steps reads bytes 0 to 6 of an entry; the eighth byte has to stay zero for pattern-free
        // codes as well.
        EXPECT_EQ(RopDecompositionEntry(rop)[7], 0);
        if (!RopUsesPattern(rop)) {
            EXPECT_TRUE(steps.empty());
            continue;
        }
        ASSERT_FALSE(steps.empty());
        ++withSteps;
        for (int p = 0; p < 2; ++p)
            for (int s = 0; s < 2; ++s)
                for (int d = 0; d < 2; ++d) {
                    // The temp starts as a copy of the untouched destination, so a step list may
                    // use the old destination from temp after dest has changed.
                    int dest = d, temp = d;
                    for (const auto& step : steps) {
                        const int kind = step.first;
                        const BYTE op = step.second;
                        // A step combines two operands, so its ROP may not depend on the pattern.
                        // Such a code has two equal hex digits, which is why the low four bits are
                        // enough for apply.
                        ASSERT_FALSE(RopUsesPattern(op));
                        // The first operand takes the source's place in the code and the second
                        // the destination's. For 0x66 with a = 1 and b = 0 the bit read is number
                        // 2, which is set; with both 1 it is bit 3, which is clear: an XOR.
                        auto apply = [&](int a, int b) { return (op >> (a * 2 + b)) & 1; };
                        switch (kind) {
                            case kStepPatternToDest:
                                dest = apply(p, dest);
                                break;
                            case kStepSourceToDest:
                                dest = apply(s, dest);
                                break;
                            case kStepPatternToTemp:
                                temp = apply(p, temp);
                                break;
                            case kStepSourceToTemp:
                                temp = apply(s, temp);
                                break;
                            case kStepDestToTemp:
                                temp = apply(dest, temp);
                                break;
                            case kStepTempToDest:
                                dest = apply(temp, dest);
                                break;
                            default:
                                FAIL() << "kind " << kind;
                        }
                    }
                    // A ROP3 code is its own truth table: the result for p, s, d is bit p * 4 + s
                    // * 2 + d. For 0xB8 with p = 1, s = 0, d = 0 that is bit 4, which is set.
                    ASSERT_EQ(dest, (rop >> (p * 4 + s * 2 + d)) & 1) << p << s << d;
                }
    }
    // A code ignores the pattern when its two hex digits are equal, which holds for 16 of the 256
    // codes and leaves 240.
    EXPECT_EQ(withSteps, 240);
}

// Pins the exact step lists of a few codes, where the truth-table test would accept another list
// with the same result.
TEST(RopSteps, NamedCodes) {
    using V = std::vector<std::pair<int, BYTE>>;
    struct Case {
        BYTE rop;
        V steps;
    };
    // 0xB8 gives ((D ^ P) & S) ^ P, which is D where the source is set and P elsewhere. 0x16 needs
    // the temp: P is copied to temp, temp becomes ~(S & P), D is ANDed with it, then XORed with S
    // and with P, leaving 1 where exactly one operand is 1. 0x66 has no pattern and so no steps.
    const Case cases[] = {
        {0xF0, V{{1, 0xCC}}},
        {0xB8, V{{1, 0x66}, {2, 0x88}, {1, 0x66}}},
        {0x16, V{{3, 0xCC}, {4, 0x77}, {6, 0x88}, {2, 0x66}, {1, 0x66}}},
        {0x66, V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rop));
        EXPECT_EQ(Steps(c.rop), c.steps);
    }
}

// A raster page's pattern ROP blit: band, magnified pattern brush, source with
// its translation, and the per-pixel reference of what the band must hold.
class BandBlit {
  public:
    // One magnified tile is 3 * 4 = 12 pixels wide and 5 * 4 = 20 high, so the band holds more
    // than one tile each way and the repeat is tested too. kFactor has to equal the magnification
    // the driver gives the pattern in this context, or PatternAt and the band disagree.
    static constexpr LONG kBandW = 40, kBandH = 24, kPatW = 3, kPatH = 5, kFactor = 4;

    // withMask: the brush has a mask of its own, magnified with its pattern.
    BandBlit(int bandBits, int srcBits, POINTL bandOrigin, uint32_t seed, bool withMask = false)
        : ctx_(600, true),
          band_(kBandW, kBandH, bandBits),
          pattern_(kPatW, kPatH, 8),
          brushMask_(kPatW, kPatH, 1),
          source_(48, 32, srcBits),
          rng_(seed) {
        // PatternAt and BrushMaskAt read the origin back from the context, so the reference and
        // the driver work from one value.
        ctx_->bandOrigin = bandOrigin;
        ctx_->rasterHookFlags = bandBits == 1 ? kRasterMonoBand : 0;
        // Values are held to what a band pixel can store: one bit, or 24.
        pixelMask_ = bandBits == 1 ? 1 : 0xFFFFFF;
        for (ULONG& v : patTable_) v = rng_() & pixelMask_;
        patXlate_ = winplat::engine::CreateXlateTable(patTable_, 256);
        for (LONG y = 0; y < kPatH; ++y)
            for (LONG x = 0; x < kPatW; ++x) {
                // Pattern and mask draw from the generator in turn whether or not the brush gets
                // the mask, so a given seed yields the same pattern either way.
                pattern_.Set(x, y, rng_() & 0xFF);
                brushMask_.Set(x, y, rng_() & 1);
            }
        brush_ = winplat::engine::CreatePatternBrush(
            pattern_.hsurf(), withMask ? brushMask_.hsurf() : nullptr, patXlate_);
        ctx_.Band(band_);
        // EXPECT, because gtest's fatal assertions return from the function and can't be used in a
        // constructor. A brush that isn't realized is reported here, but construction goes on.
        EXPECT_TRUE(DrvRealizeBrush(brush_, band_.so(), pattern_.so(),
                                    withMask ? brushMask_.so() : nullptr, patXlate_, 0x200));
        const ULONG srcMask = srcBits == 24 ? 0xFFFFFF : (1u << srcBits) - 1;
        for (LONG y = 0; y < source_.height(); ++y)
            for (LONG x = 0; x < source_.width(); ++x) source_.Set(x, y, rng_() & srcMask);
        // A 24-bit source has no index to look up, so its translation is built from a pair of
        // palettes. Lower depths get a random table with an entry per index: 2 for one bit, 256
        // for eight.
        if (srcBits == 24) {
            srcPal_ = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
            ULONG mono[2] = {0, 0xFFFFFF};
            dstPal_ = bandBits == 1 ? EngCreatePalette(PAL_INDEXED, 2, mono, 0, 0, 0)
                                    : EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
            srcXlate_ = winplat::engine::CreateXlate(srcPal_, dstPal_);
        } else {
            std::vector<ULONG> t(size_t(1) << srcBits);
            for (ULONG& v : t) v = rng_() & pixelMask_;
            srcXlate_ = winplat::engine::CreateXlateTable(t.data(), ULONG(t.size()));
        }
    }
    // The brush goes first, as it was created from patXlate_ and the bitmaps, then the
    // translations, then the palettes srcXlate_ was built from. Both palettes are null unless the
    // source has 24 bits.
    ~BandBlit() {
        winplat::engine::DeleteBrush(brush_);
        winplat::engine::DeleteXlate(patXlate_);
        winplat::engine::DeleteXlate(srcXlate_);
        if (srcPal_) EngDeletePalette(srcPal_);
        if (dstPal_) EngDeletePalette(dstPal_);
    }

    // Gives the band a fresh random destination, so a result left by an earlier draw can't pass
    // for the next one.
    void Scramble() {
        for (LONG y = 0; y < kBandH; ++y)
            for (LONG x = 0; x < kBandW; ++x) band_.Set(x, y, rng_() & pixelMask_);
    }

    // The page-aligned magnified pattern at a band pixel.
    ULONG PatternAt(LONG x, LONG y) const {
        // Adding the band's origin turns the band pixel into a page pixel, the remainder finds its
        // place in the magnified tile, and the division undoes the magnification. With an origin
        // of 1152, band row 10 is page row 1162; 1162 mod 20 is 2, so it shows pattern row 0. Band
        // row 0 gives 12, which is pattern row 3.
        const LONG px = PositiveMod(int64_t(x) + ctx_->bandOrigin.x, kPatW * kFactor) / kFactor;
        const LONG py = PositiveMod(int64_t(y) + ctx_->bandOrigin.y, kPatH * kFactor) / kFactor;
        return patTable_[pattern_.Get(px, py)];
    }
    // The brush's mask at a band pixel, aligned like its pattern.
    bool BrushMaskAt(LONG x, LONG y) const {
        const LONG px = PositiveMod(int64_t(x) + ctx_->bandOrigin.x, kPatW * kFactor) / kFactor;
        const LONG py = PositiveMod(int64_t(y) + ctx_->bandOrigin.y, kPatH * kFactor) / kFactor;
        return brushMask_.Get(px, py) != 0;
    }

    // Draws and compares with the reference; the clip (a rectangle) may be
    // null. A ROP4 of two ROP3s chooses by the call's mask at maskPoint when
    // one is given, else by the brush's mask.
    void Check(ROP4 rop4, RECTL target, POINTL sp, const RECTL* clipRect,
               const EngBitmap* callMask = nullptr, POINTL maskPoint = {0, 0}) {
        // The low byte of a ROP4 applies where the mask is set and the next byte where it is
        // clear: 0xAAF0 paints the pattern under the mask and keeps the destination elsewhere.
        const BYTE fg = BYTE(rop4), bg = BYTE(rop4 >> 8);
        Scramble();
        // The blit overwrites the band, so the reference needs the destination as it was before.
        std::vector<ULONG> before;
        for (LONG y = 0; y < kBandH; ++y)
            for (LONG x = 0; x < kBandW; ++x) before.push_back(band_.Get(x, y));
        winplat::engine::Region region;
        if (clipRect) region.push_back(*clipRect);
        CLIPOBJ* clip = clipRect ? winplat::engine::CreateClip(&region, *clipRect) : nullptr;
        // A brush origin that PatternAt leaves out on purpose: the comparison holds only if the
        // pattern is aligned to the page and not to this point.
        POINTL origin{9, 9};
        // The call gets copies of the target and mask point through non-const pointers, while the
        // reference goes on working from the parameters.
        RECTL r = target;
        POINTL mp = maskPoint;
        ASSERT_TRUE(DrvBitBlt(band_.so(), source_.so(), callMask ? callMask->so() : nullptr, clip,
                              srcXlate_, &r, &sp, callMask ? &mp : nullptr, brush_, &origin, rop4));
        if (clip) winplat::engine::DeleteClip(clip);
        for (LONG y = 0; y < kBandH; ++y)
            for (LONG x = 0; x < kBandW; ++x) {
                const ULONG d = before[size_t(y) * kBandW + x];
                // Rectangles exclude their right and bottom edges, as usual in GDI.
                bool in =
                    x >= target.left && x < target.right && y >= target.top && y < target.bottom;
                if (clipRect)
                    in = in && x >= clipRect->left && x < clipRect->right && y >= clipRect->top &&
                         y < clipRect->bottom;
                // Pixels outside the target or the clip must come through unchanged, so a draw
                // that spills over its edges fails as well.
                ULONG want = d;
                if (in) {
                    bool on = true;
                    // A mask matters only when the two ROP3s differ. Mask coordinates follow the
                    // target's corner, not the band's: with the target at (-3, -5) and the mask
                    // point at (6, 2), band pixel (0, 0) reads mask pixel (9, 7). A pixel beyond
                    // the mask counts as clear and gets the background ROP3.
                    if (fg != bg && callMask) {
                        const int64_t mx = int64_t(maskPoint.x) + x - target.left;
                        const int64_t my = int64_t(maskPoint.y) + y - target.top;
                        on = mx >= 0 && my >= 0 && mx < callMask->width() &&
                             my < callMask->height() && callMask->Get(LONG(mx), LONG(my));
                    } else if (fg != bg) {
                        on = BrushMaskAt(x, y);
                    }
                    const BYTE rop3 = on ? fg : bg;
                    // The source also follows the target's corner: with sp (5, 3) and the target
                    // at (-3, -5), band pixel (0, 0) shows source pixel (8, 8). Nothing checks
                    // bounds here, so callers must pick a target and sp that keep the visible part
                    // within the 48 by 32 source.
                    const ULONG s = XLATEOBJ_iXlate(
                        srcXlate_,
                        source_.Get(LONG(sp.x + (x - target.left)), LONG(sp.y + (y - target.top))));
                    // Both the translated source and the result are cut to the band's depth, so
                    // bits that an inverting ROP3 sets above it don't count as a difference.
                    want = Ternary(rop3, PatternAt(x, y), s & pixelMask_, d) & pixelMask_;
                }
                ASSERT_EQ(band_.Get(x, y), want) << "pixel " << x << "," << y;
            }
    }

    DrawContext& ctx() { return ctx_; }
    EngBitmap& band() { return band_; }
    BRUSHOBJ* brush() const { return brush_; }

  private:
    // Members are destroyed in reverse order after the destructor's body has run: the bitmaps
    // outlive the brush made from them, and the context outlives the band it was given.
    DrawContext ctx_;
    EngBitmap band_, pattern_, brushMask_, source_;
    std::mt19937 rng_;
    ULONG pixelMask_ = 0;
    ULONG patTable_[256] = {};
    XLATEOBJ* patXlate_ = nullptr;
    XLATEOBJ* srcXlate_ = nullptr;
    HPALETTE srcPal_ = nullptr, dstPal_ = nullptr;
    BRUSHOBJ* brush_ = nullptr;
};

// Draws the 240 pattern codes through one realized brush per case. The cases take each pairing of
// band and source depth twice, once at page row 0 and once at row 1152, where the pattern starts
// partway through its tile.
TEST(BandRop, EveryPatternRopMatchesTheTernaryReference) {
    struct Case {
        int bandBits, srcBits;
        LONG bandOriginY;
        bool clip;
    };
    const Case cases[] = {
        {1, 1, 0, false},    {1, 8, 1152, true}, {1, 24, 0, true},      {1, 1, 1152, false},
        {24, 1, 1152, true}, {24, 8, 0, false},  {24, 24, 1152, false}, {24, 8, 1152, true},
        {1, 8, 0, false},    {24, 24, 0, true},  {1, 24, 1152, false},  {24, 1, 0, false},
    };
    // Partly above and left of the band: the source follows the call's corner.
    const RECTL target{-3, -5, 37, 21};
    // The target is 40 by 26, so from (5, 3) it reads source columns up to 44 and rows up to 28,
    // inside the 48 by 32 source.
    const POINTL sp{5, 3};
    const RECTL clipRect{4, 2, 30, 18};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.bandBits) + "-bit band, " +
                                 std::to_string(c.srcBits) + "-bit source, origin " +
                                 std::to_string(c.bandOriginY) + (c.clip ? ", clipped" : "");
        SCOPED_TRACE(name);
        BandBlit b(c.bandBits, c.srcBits, POINTL{0, c.bandOriginY},
                   uint32_t(c.bandBits * 100 + c.srcBits));
        for (int code = 0; code < 256; ++code) {
            if (!RopUsesPattern(BYTE(code))) continue;
            SCOPED_TRACE("ROP3 " + std::to_string(code));
            // The same ROP3 in both bytes makes foreground and background equal, so no mask takes
            // part: code 0xB8 is sent as 0xB8B8.
            b.Check(ROP4(code) | ROP4(code) << 8, target, sp, c.clip ? &clipRect : nullptr);
            // A fatal assertion inside Check leaves Check alone. Without this return the loop
            // would go on and report the remaining codes too.
            if (HasFatalFailure()) return;
        }
    }
}

// Two ROP3s in one ROP4: each where its mask selects it, the brush's own mask
// magnified and aligned to the page like its pattern, or the call's mask.
TEST(BandRop, TwoRopsChooseByTheMask) {
    struct Case {
        int bandBits, srcBits;
        LONG bandOriginY;
        bool clip;
    };
    // Origins 1155 and 7 are not multiples of the magnification 4, so the band begins inside a
    // magnified pixel: 1155 mod 20 is 15, the last of the four lines of pattern row 3.
    const Case cases[] = {
        {1, 8, 1152, true},
        {24, 24, 0, false},
        {24, 1, 1155, true},
        {1, 1, 7, false},
    };
    const RECTL target{-3, -5, 37, 21};
    const POINTL sp{5, 3};
    const RECTL clipRect{4, 2, 30, 18};
    // Pairs where one or both ROP3s use the pattern, the source or neither.
    const ROP4 pairs[] = {0xCCF0, 0xF0CC, 0x5A16, 0x0FAA, 0xB8E2, 0x66F0, 0xF00F};
    // From mask point (6, 2) the 40 by 26 target uses mask columns 6 to 45 and rows 2 to 27, so
    // the mask covers it fully.
    EngBitmap callMask(50, 40, 1);
    std::mt19937 rng(5);
    for (LONG y = 0; y < 40; ++y)
        for (LONG x = 0; x < 50; ++x) callMask.Set(x, y, rng() & 1);
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.bandBits) + "-bit band, " +
                                 std::to_string(c.srcBits) + "-bit source, origin " +
                                 std::to_string(c.bandOriginY) + (c.clip ? ", clipped" : "");
        SCOPED_TRACE(name);
        const RECTL* clip = c.clip ? &clipRect : nullptr;
        {
            SCOPED_TRACE("the brush's mask, background kept");
            BandBlit b(c.bandBits, c.srcBits, POINTL{0, c.bandOriginY},
                       uint32_t(c.bandBits * 100 + c.srcBits), true);
            for (int code = 0; code < 256; ++code) {
                if (!RopUsesPattern(BYTE(code))) continue;
                SCOPED_TRACE("ROP3 " + std::to_string(code));
                // 0xAA as the background ROP3 keeps the destination where the brush's mask is
                // clear; for code 0xF0 the ROP4 is 0xAAF0.
                b.Check(0xAA00 | ROP4(code), target, sp, clip);
                if (HasFatalFailure()) return;
            }
            for (ROP4 rop4 : pairs) {
                SCOPED_TRACE("ROP4 " + std::to_string(rop4));
                b.Check(rop4, target, sp, clip);
                if (HasFatalFailure()) return;
            }
        }
        {
            SCOPED_TRACE("the call's mask");
            // This brush is made without a mask, which leaves the call's mask as the one thing
            // that can choose between the ROP3s.
            BandBlit b(c.bandBits, c.srcBits, POINTL{0, c.bandOriginY}, 9, false);
            for (ROP4 rop4 : pairs) {
                SCOPED_TRACE("ROP4 " + std::to_string(rop4));
                b.Check(rop4, target, sp, clip, &callMask, POINTL{6, 2});
                if (HasFatalFailure()) return;
            }
        }
    }
}

// An unclipped call far larger than the band draws only the band, its pattern
// still aligned to the page.
TEST(BandRop, HugeUnclippedTargetIsCutToTheBand) {
    for (int bits : {1, 24}) {
        SCOPED_TRACE(bits);
        BandBlit b(bits, 8, POINTL{0, 1152}, 3);
        b.Scramble();
        // The sides are 4,000,000,000 long, more than a 32-bit LONG can hold, so the target has to
        // be cut to the band before any width or height is taken from it.
        RECTL r{-2000000000, -2000000000, 2000000000, 2000000000};
        POINTL origin{0, 0};
        // 0xF0F0 is a plain pattern copy, so the call needs no source, translation or mask.
        ASSERT_TRUE(DrvBitBlt(b.band().so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr,
                              nullptr, b.brush(), &origin, 0xF0F0));
        for (LONG y = 0; y < BandBlit::kBandH; ++y)
            for (LONG x = 0; x < BandBlit::kBandW; ++x)
                ASSERT_EQ(b.band().Get(x, y), b.PatternAt(x, y)) << x << "," << y;
    }
}

// A hatch keeps its place on the page from band to band.
TEST(BandRop, HatchIsAlignedToThePage) {
    for (LONG originY : {0L, 1155L}) {
        SCOPED_TRACE(originY);
        DrawContext ctx(600, true);
        ctx->bandOrigin = POINTL{0, originY};
        EngBitmap band(24, 16, 1), ref(24, 16, 1);
        BRUSHOBJ* hatch = winplat::engine::CreateHatchBrush(HS_DIAGCROSS, 1, 0);
        // Passed because the call takes a pattern surface; its pixels are never set, and the hatch
        // is named by the last argument instead.
        EngBitmap unused(8, 8, 1);
        ASSERT_TRUE(
            DrvRealizeBrush(hatch, ctx.Band(band), unused.so(), nullptr, nullptr, HS_DIAGCROSS));
        RECTL r{0, 0, 24, 16};
        // The driver gets a brush origin of (5, 5), which must not move the hatch. The reference
        // is drawn by the engine with its origin at the top of the page, which lies originY rows
        // above the band: at 1155 the brush starts at row -1155 of the reference bitmap.
        POINTL origin{5, 5}, pageOrigin{0, -originY};
        ASSERT_TRUE(DrvBitBlt(band.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr,
                              hatch, &origin, 0xF0F0));
        ASSERT_TRUE(EngBitBlt(ref.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr,
                              hatch, &pageOrigin, 0xF0F0));
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 24; ++x) ASSERT_EQ(band.Get(x, y), ref.Get(x, y)) << x << "," << y;
        winplat::engine::DeleteBrush(hatch);
    }
}

// On a 1-bit band a colour source is halftoned first, then combined by the
// ROP; a target left of the band takes its source from the right offset.
TEST(BandRop, MonoBandHalftonesTheSourceBeforeTheRop) {
    struct Case {
        const char* name;
        ROP4 rop4;
        RECTL target;
    };
    const Case cases[] = {
        {"copy", 0xCCCC, {3, 2, 23, 12}},
        {"copy from left of the band", 0xCCCC, {-4, 2, 16, 12}},
        {"and", 0x8888, {-4, 2, 16, 12}},
        {"xor", 0x6666, {5, -3, 25, 7}},
    };
    EngBitmap src(20, 10, 24);
    // A colour ramp in both directions: the low byte reaches 19 * 13 = 247 and the next one 9 * 25
    // = 225, so neither runs into its neighbour.
    for (LONG y = 0; y < 10; ++y)
        for (LONG x = 0; x < 20; ++x) src.Set(x, y, ULONG(x * 13) | ULONG(y * 25) << 8 | 0x400000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawContext ctx(600, true);
        ctx->rasterHookFlags = kRasterMonoBand;
        COLORADJUSTMENT ca{};
        ca.caSize = sizeof(ca);
        // The context holds a pointer to this local, and the same adjustment goes to the engine's
        // reference call below. Different adjustments would give different halftones.
        ctx->colorAdjust = &ca;
        EngBitmap band(24, 16, 1), tone(24, 16, 1);
        std::mt19937 rng(11);
        std::vector<ULONG> before;
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 24; ++x) {
                band.Set(x, y, rng() & 1);
                before.push_back(band.Get(x, y));
            }
        RECTL r = c.target, whole{0, 0, 20, 10};
        POINTL zero{0, 0};
        ASSERT_TRUE(DrvBitBlt(ctx.Band(band), src.so(), nullptr, nullptr, nullptr, &r, &zero,
                              nullptr, nullptr, nullptr, c.rop4));
        // The reference for the source alone: the engine halftones the 20 by 10 source into a
        // second bitmap at the same place. Each target is 20 by 10 as well, so nothing is scaled.
        // With the left edge at -4, band column 0 shows source column 4.
        RECTL tr = c.target;
        ASSERT_TRUE(EngStretchBlt(tone.so(), src.so(), nullptr, nullptr, nullptr, &ca, &zero, &tr,
                                  &whole, nullptr, HALFTONE));
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 24; ++x) {
                const ULONG d = before[size_t(y) * 24 + x];
                const bool in = x >= tr.left && x < tr.right && y >= tr.top && y < tr.bottom;
                // The pattern operand is given as 0 because none of these ROPs depends on it. The
                // tone bitmap is read only inside the target, where the reference call drew.
                const ULONG want = in ? Ternary(BYTE(c.rop4), 0, tone.Get(x, y), d) & 1 : d;
                ASSERT_EQ(band.Get(x, y), want) << x << "," << y;
            }
        // Without a colour adjustment in the context the same blit has to report failure.
        ctx->colorAdjust = nullptr;
        EXPECT_FALSE(DrvBitBlt(band.so(), src.so(), nullptr, nullptr, nullptr, &r, &zero, nullptr,
                               nullptr, nullptr, c.rop4));
    }
}

// ---------------------------------------------------------------------------
// Vector blits

std::vector<std::string> OpNames(const pclxl::Result& r) {
    // An operator without a name becomes "?" instead of being dropped, so positions in the list
    // stay those of the operations.
    std::vector<std::string> out;
    for (const auto& op : r.operations) {
        const char* n = pclxl::OperatorName(op.code);
        out.push_back(n ? n : "?");
    }
    return out;
}

// The ubyte values of an attribute on each operation of a name, in order.
std::vector<int64_t> AttrValues(const pclxl::Result& r, const char* opName, const char* attr) {
    // Takes the first integer of each matching attribute. Operations that lack the attribute add
    // nothing, so the result can be shorter than the number of such operations.
    std::vector<int64_t> out;
    for (const auto& op : r.operations) {
        const char* n = pclxl::OperatorName(op.code);
        // The null test comes first because a std::string can't be built from a null pointer.
        if (!n || std::string(n) != opName) continue;
        for (const auto& a : op.attributes) {
            const char* an = pclxl::AttributeName(a.id);
            if (an && std::string(an) == attr && !a.ints.empty()) out.push_back(a.ints[0]);
        }
    }
    return out;
}

// Returns the list's size when the name is absent, so `index < size` means present. In order
// checks an absent name ranks behind each one that was found.
size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == s) return i;
    return v.size();
}

// 8-bit sources go out through their palette.
XLATEOBJ* GrayTable() {
    // Built on first use and shared by the tests that follow, so callers must not delete it. Index
    // 0x12 becomes 0x121212: the three colour bytes equal the index, which lets a test read a
    // source pixel back from any of them.
    static XLATEOBJ* xo = [] {
        ULONG t[256];
        for (ULONG i = 0; i < 256; ++i) t[i] = i * 0x010101;
        return winplat::engine::CreateXlateTable(t, 256);
    }();
    return xo;
}

// Sends one blit per ROP4 and reads the choice back from the parsed output: an image, a fill, both
// in that order, or nothing with the call left to the engine.
TEST(VectorBlit, RopDecidesBetweenFillImageBothAndEngine) {
    struct Case {
        const char* name;
        ROP4 rop4;
        BOOL result;
        bool output;
        std::vector<int64_t> rops;  // SetROP values in order
        bool transparent;
        bool image, fill;
        bool patternBrush = false;
    };
    // 0xC0 is pattern AND source and takes two operations: the image is copied with 0xCC, so the
    // page holds S, then the brush is filled with 0xA0, pattern AND destination, which gives P &
    // S. 0xF0CC is refused because its background is a real ROP3 and not 0xAA. 0xAAAA changes
    // nothing, so it succeeds without output.
    const Case cases[] = {
        {"pattern where the mask is set", 0xAAF0, TRUE, true, {0xF0}, true, false, true},
        {"pattern copy", 0xF0F0, TRUE, true, {0xF0}, false, false, true},
        {"two ROP3s without a transparent background: engine",
         0xF0CC,
         FALSE,
         false,
         {},
         {},
         false,
         false},
        {"destination kept", 0xAAAA, TRUE, false, {}, false, false, false},
        {"pattern and source: copy, then fill",
         0xC0C0,
         TRUE,
         true,
         {0xCC, 0xA0},
         false,
         true,
         true},
        {"source copy", 0xCCCC, TRUE, true, {0xCC}, false, true, false},
        {"whiteness", 0xFFFF, TRUE, true, {0xFF}, false, false, true},
        {"pattern brush where the mask is set",
         0xAAF0,
         TRUE,
         true,
         {0xF0},
         true,
         false,
         true,
         true},
        {"pattern brush and source", 0xC0C0, TRUE, true, {0xCC, 0xA0}, false, true, true, true},
    };
    EngBitmap src(16, 8, 8);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 16; ++x) src.Set(x, y, ULONG(x * 16 + y));
    XLATEOBJ* gray = GrayTable();
    EngBitmap stripes(8, 8, 8);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) stripes.Set(x, y, x < 4 ? 0 : 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawContext ctx;
        BRUSHOBJ* brush = c.patternBrush ? winplat::engine::CreatePatternBrush(stripes.hsurf(),
                                                                               nullptr, GrayTable())
                                         : winplat::engine::CreateSolidBrush(0x0000FF);
        // A pattern brush has to be realized by the driver before the blit uses it; the solid one
        // is passed as created.
        if (c.patternBrush) {
            ASSERT_TRUE(
                DrvRealizeBrush(brush, ctx.device(), stripes.so(), nullptr, GrayTable(), 0x100));
        }
        // 16 by 8, the size of the source, so an image goes out unscaled.
        RECTL r{100, 200, 116, 208};
        POINTL sp{0, 0}, origin{0, 0};
        EXPECT_EQ(DrvBitBlt(ctx.device(), src.so(), nullptr, nullptr, gray, &r, &sp, nullptr, brush,
                            &origin, c.rop4),
                  c.result);
        const test::Bytes body = ctx.Body();
        winplat::engine::DeleteBrush(brush);
        // Holds for the refused call too: when the blit returns FALSE it must not have left a
        // partial drawing behind for the engine to draw over.
        if (!c.output) {
            EXPECT_TRUE(body.empty()) << test::Hex(body);
            continue;
        }
        pclxl::Result parsed;
        ASSERT_TRUE(test::ValidBody(body, false, &parsed));
        const auto ops = OpNames(parsed);
        EXPECT_EQ(IndexOf(ops, "BeginRastPattern") < ops.size(), c.patternBrush);
        EXPECT_EQ(AttrValues(parsed, "SetROP", "ROP3"), c.rops);
        const auto tx = AttrValues(parsed, "SetPatternTxMode", "TxMode");
        // Other TxMode values may appear in an opaque case, but a 1 may not.
        EXPECT_EQ(std::count(tx.begin(), tx.end(), 1) > 0, c.transparent);
        const size_t image = IndexOf(ops, "BeginImage");
        // A fill may be sent as a rectangle or as a painted path; the earlier of the two counts,
        // and the list's size means neither was sent.
        const size_t fill = std::min(IndexOf(ops, "Rectangle"), IndexOf(ops, "PaintPath"));
        EXPECT_EQ(image < ops.size(), c.image);
        EXPECT_EQ(fill < ops.size(), c.fill);
        // The order matters: the fill's ROP combines with what is already on the page, so filling
        // first would lose the pattern under the image.
        if (c.image && c.fill) {
            EXPECT_LT(image, fill);
        }
    }
}

// Checks when a hook draws, succeeds without drawing, or fails. A page that isn't open, or a
// second page under firstPageOnly 1, still returns TRUE; an aborted job returns FALSE. The value 2
// lets the second page draw.
TEST(Blit, GateOfTheHooks) {
    struct Case {
        const char* name;
        DWORD jobFlags;
        DWORD firstPageOnly, pageCount;
        BOOL result;
        bool draws;
    };
    const Case cases[] = {
        {"page open", kJobPageOpen, 0, 1, TRUE, true},
        {"aborted", kJobPageOpen | kJobAborted, 0, 1, FALSE, false},
        {"page not started", 0, 0, 1, TRUE, false},
        {"first page only, second page", kJobPageOpen, 1, 2, TRUE, false},
        {"printed with an overlay, second page", kJobPageOpen, 2, 2, TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawContext ctx;
        ctx->jobFlags = c.jobFlags;
        ctx->firstPageOnly = c.firstPageOnly;
        ctx->pageCount = c.pageCount;
        RECTL r{0, 0, 10, 10};
        BRUSHOBJ* brush = winplat::engine::CreateSolidBrush(0);
        // ROP4 0 is blackness and uses neither source nor pattern, so any output depends on the
        // gate alone.
        EXPECT_EQ(DrvBitBlt(ctx.device(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr,
                            brush, nullptr, 0x0000),
                  c.result);
        // The surface is recorded in each case, also when the gate stops the drawing.
        EXPECT_EQ(ctx->currentSurface, ctx.device());
        const bool drew = !ctx.Body().empty();
        EXPECT_EQ(drew, c.draws);
        winplat::engine::DeleteBrush(brush);
    }
    // A zeroed surface that belongs to no context must be refused before anything is drawn.
    SURFOBJ stranger{};
    RECTL r{0, 0, 1, 1};
    // Cleared so that the error read below can't be a leftover from an earlier call.
    SetLastError(0);
    EXPECT_FALSE(DrvBitBlt(&stranger, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr,
                           nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// A copy out of the device surface reads paper; a clipped copy from a larger
// source takes its source one to one from the clipped target.
TEST(CopyBits, DeviceSourceIsWhiteAndClippedSourceFollowsTheClip) {
    DrawContext ctx;
    EngBitmap dst(8, 4, 24);
    // Starts black, so white pixels afterwards show that the copy really wrote them.
    std::memset(dst.so()->pvBits, 0, dst.so()->cjBits);
    RECTL all{0, 0, 8, 4};
    POINTL zero{0, 0};
    ASSERT_TRUE(DrvCopyBits(dst.so(), ctx.device(), nullptr, nullptr, &all, &zero));
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x) ASSERT_EQ(dst.Get(x, y), 0xFFFFFFu);

    EngBitmap src(64, 64, 8);
    RECTL target{100, 100, 140, 130};
    // The clip's bounds lie inside the target, 10 to the right of its left edge and 5 below its
    // top, and measure 10 by 20.
    RECTL bounds{110, 105, 120, 125};
    winplat::engine::Region region{bounds};
    CLIPOBJ* clip = winplat::engine::CreateClip(&region, bounds);
    POINTL sp{7, 9};
    RECTL out{};
    ASSERT_TRUE(ClipSourceRect(clip, src.so(), &sp, &target, &out));
    // The source rectangle moves with the clipped corner: left is 7 + (110 - 100) = 17 and top is
    // 9 + (105 - 100) = 14. The clipped size then gives right 27 and bottom 34.
    EXPECT_EQ(out.left, 17);
    EXPECT_EQ(out.top, 14);
    EXPECT_EQ(out.right, 27);
    EXPECT_EQ(out.bottom, 34);
    ASSERT_TRUE(DrvCopyBits(ctx.device(), src.so(), clip, GrayTable(), &target, &sp));
    pclxl::Result parsed;
    ASSERT_TRUE(test::ValidBody(ctx.Body(), false, &parsed));
    ASSERT_EQ(parsed.images.size(), 1u);
    EXPECT_EQ(parsed.images[0].width, 10u);
    EXPECT_EQ(parsed.images[0].height, 20u);
    winplat::engine::DeleteClip(clip);
}

// Under a complex clip: with its path, the path made the printer's clip and
// one image of the whole target; without one, an image per clip rectangle
// cut to the target, under the page clip. Either way every image is copied
// one to one from the source (a clip rectangle past the target or the
// source scales nothing), whatever clip the printer held before.
TEST(CopyBits, ComplexClipSendsItsPathOrAnImagePerRectangle) {
    struct Case {
        const char* label;
        bool pathless;
        POINTL sp;
        std::vector<RECTL> want;  // the images' targets, in order
    };
    const RECTL target{100, 100, 140, 130};
    // The second rectangle reaches past the target's right and bottom, the
    // third lies outside it.
    const winplat::engine::Region region{
        {100, 100, 110, 104}, {120, 110, 150, 140}, {160, 100, 170, 110}};
    // From (40, 50) the 64 by 64 source has 24 columns and 14 rows left, so the target ends at
    // 124, 114. The second clip rectangle then keeps just the 4 by 4 piece from (120, 110). The
    // third rectangle starts at 160, past the target, and must send no image.
    const Case cases[] = {
        {"with its path", false, {7, 9}, {{100, 100, 140, 130}}},
        {"with its path, the source ending inside the target",
         false,
         {40, 50},
         {{100, 100, 124, 114}}},
        {"without a path", true, {7, 9}, {{100, 100, 110, 104}, {120, 110, 140, 130}}},
        {"without a path, the source ending inside the target",
         true,
         {40, 50},
         {{100, 100, 110, 104}, {120, 110, 124, 114}}},
    };
    EngBitmap src(64, 64, 8);
    // The value changes by 1 per column and 3 per row and reaches 63 + 189 = 252, so it never
    // wraps, and an image taken one column or row off shows up.
    for (LONG y = 0; y < 64; ++y)
        for (LONG x = 0; x < 64; ++x) src.Set(x, y, ULONG(x + 3 * y) & 0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DrawContext ctx;
        // The printer holds an earlier clip path.
        const winplat::engine::Region earlier{{0, 0, 10, 10}, {20, 0, 30, 10}};
        CLIPOBJ* before = winplat::engine::CreateClip(&earlier, RECTL{0, 0, 30, 10});
        ASSERT_TRUE(SelectClip(ctx.get(), before));
        winplat::engine::DeleteClip(before);
        // The body still starts with the earlier clip's bytes. Their length is kept so that
        // parsing starts at the copy's own output and the earlier clip operators aren't taken for
        // the copy's.
        const size_t earlierBytes = ctx.Take().size();
        CLIPOBJ* clip = winplat::engine::CreateClip(&region, RECTL{100, 100, 170, 140});
        // The cases are about complex clips; a simpler clip would not exercise the choice between
        // path and rectangles.
        ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
        winplat::engine::SetClipPathless(clip, c.pathless);
        RECTL r = target;
        POINTL sp = c.sp;
        ASSERT_TRUE(DrvCopyBits(ctx.device(), src.so(), clip, GrayTable(), &r, &sp));
        winplat::engine::DeleteClip(clip);
        pclxl::Result parsed;
        const test::Bytes& body = ctx.Body();
        ASSERT_TRUE(test::ValidBody(test::Bytes(body.begin() + long(earlierBytes), body.end()),
                                    false, &parsed));
        const auto ops = OpNames(parsed);
        const size_t image = IndexOf(ops, "BeginImage");
        ASSERT_LT(image, ops.size());
        // The clip the images are drawn under, sent before the first.
        const size_t clipOp = IndexOf(ops, c.pathless ? "SetClipToPage" : "SetClipReplace");
        EXPECT_LT(clipOp, image);
        // Fatal, because the loop below indexes both lists by the same number.
        ASSERT_EQ(parsed.images.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            const RECTL& d = c.want[i];
            const auto& img = parsed.images[i];
            ASSERT_EQ(img.width, ULONG(d.right - d.left));
            ASSERT_EQ(img.height, ULONG(d.bottom - d.top));
            EXPECT_EQ(img.destWidth, img.width) << "scaled";
            EXPECT_EQ(img.destHeight, img.height) << "scaled";
            EXPECT_EQ(img.cursorX, d.left);
            EXPECT_EQ(img.cursorY, d.top);
            // The gray table makes every colour byte of a pixel its source index.
            ASSERT_EQ(img.rows.size(), size_t(img.rowBytes) * img.height);
            // The image's offset in the target carries over to the source: the second piece
            // without a path starts at (120, 110), so with sp (7, 9) it begins at source pixel
            // (27, 19).
            const LONG sx = sp.x + (d.left - target.left), sy = sp.y + (d.top - target.top);
            for (LONG y = 0; y < LONG(img.height); ++y)
                for (LONG x = 0; x < LONG(img.width); ++x) {
                    const BYTE* px = img.rows.data() + size_t(img.rowBytes) * y;
                    const ULONG want = src.Get(sx + x, sy + y);
                    // An image with a colour mapping holds palette indexes, one byte per pixel,
                    // and the colour is looked up; otherwise the components are in the row itself.
                    // The first component is enough because the table is gray.
                    const ULONG got = img.mapping ? img.palette[size_t(px[x]) * img.components]
                                                  : px[size_t(x) * img.components];
                    ASSERT_EQ(got, want) << x << "," << y;
                }
        }
    }
}

// A text mask drawn by the engine through the blit (a brush where the mask
// is set) under a clip whose path cannot be had: each piece's image is the
// mask under one clip rectangle cut to the target, one to one, under the
// page clip rather than the clip path an earlier drawing left the printer.
TEST(VectorBlit, MaskUnderAClipWithoutAPathGoesPieceByPiece) {
    DrawContext ctx;
    ctx->modelCaps |= kCapPlatformBit4;
    const winplat::engine::Region earlier{{0, 0, 10, 10}, {20, 0, 30, 10}};
    CLIPOBJ* before = winplat::engine::CreateClip(&earlier, RECTL{0, 0, 30, 10});
    ASSERT_TRUE(SelectClip(ctx.get(), before));
    winplat::engine::DeleteClip(before);
    const size_t earlierBytes = ctx.Take().size();
    // Rows of a triangle, one rectangle per 4 rows, most wider than the mask.
    winplat::engine::Region region;
    // Sixteen rectangles, each 8 pixels wider than the one above. The first is 80 wide, and from
    // the fourth on (y = 12, 104 wide) they are wider than the 96-pixel mask, so an image taken at
    // the clip's width would need more columns than the mask has.
    for (LONG y = 0; y < 64; y += 4) region.push_back(RECTL{200 - y, 300 + y, 280 + y, 304 + y});
    CLIPOBJ* clip = winplat::engine::CreateClip(&region, RECTL{137, 300, 343, 364});
    ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
    winplat::engine::SetClipPathless(clip, true);
    EngBitmap mask(96, 48, 1);
    for (LONG y = 0; y < 48; ++y)
        for (LONG x = 0; x < 96; ++x) mask.Set(x, y, ULONG((x / 3 + y / 5) % 3 == 0));
    // 96 by 48, exactly the mask's size, so one mask pixel belongs to one target pixel.
    const RECTL target{180, 310, 276, 358};
    RECTL r = target;
    POINTL zero{0, 0};
    BRUSHOBJ* brush = winplat::engine::CreateSolidBrush(0);
    // No source is passed: 0xAAF0 paints the brush where the mask is set and keeps the page
    // elsewhere.
    const BOOL drawn = DrvBitBlt(ctx.device(), nullptr, mask.so(), clip, nullptr, &r, nullptr,
                                 &zero, brush, &zero, 0xAAF0);
    // Deleted before the result is asserted, so a failed draw doesn't leave the brush behind.
    winplat::engine::DeleteBrush(brush);
    ASSERT_TRUE(drawn);
    pclxl::Result parsed;
    const test::Bytes& body = ctx.Body();
    ASSERT_TRUE(test::ValidBody(test::Bytes(body.begin() + long(earlierBytes), body.end()), false,
                                &parsed));
    const auto ops = OpNames(parsed);
    EXPECT_LT(IndexOf(ops, "SetClipToPage"), IndexOf(ops, "BeginImage"));
    // The earlier clip's operators are not in the parsed part, so a SetClipReplace here could come
    // only from this blit.
    EXPECT_EQ(IndexOf(ops, "SetClipReplace"), ops.size());
    std::vector<RECTL> want;
    // Cuts each rectangle to the target and drops the empty ones. The row at y = 8, {192, 308,
    // 288, 312}, becomes {192, 310, 276, 312}, an image of 84 by 2. The first two rows end above
    // the target and the last starts below it, so 13 of the 16 remain.
    for (const RECTL& c : region) {
        const RECTL d{std::max(c.left, target.left), std::max(c.top, target.top),
                      std::min(c.right, target.right), std::min(c.bottom, target.bottom)};
        if (d.left < d.right && d.top < d.bottom) want.push_back(d);
    }
    ASSERT_EQ(parsed.images.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& img = parsed.images[i];
        EXPECT_EQ(img.width, ULONG(want[i].right - want[i].left));
        EXPECT_EQ(img.height, ULONG(want[i].bottom - want[i].top));
        EXPECT_EQ(img.destWidth, img.width) << "scaled";
        EXPECT_EQ(img.destHeight, img.height) << "scaled";
        EXPECT_EQ(img.cursorX, want[i].left);
        EXPECT_EQ(img.cursorY, want[i].top);
    }
    winplat::engine::DeleteClip(clip);
}

}  // namespace
}  // namespace pclscript
