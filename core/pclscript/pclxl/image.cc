/*
 * Sends bitmaps to the printer as PCL XL images. WriteImage decides whether it can take a request,
 * and DispatchImageWriter clips the source rectangle, gathers it with the key and palette in a
 * Source and picks a writer. The writers built on SendImage each pair a Frame (geometry, depth,
 * palette) with a RowMaker, from which SendImage pulls rows, compresses them and writes them in
 * blocks; 1-bit page bitmaps go to the JBIG2 writer instead. ConvertBrushPattern fills a brush's
 * packed rows, and WritePatternImage later tiles such rows into a bitmap in memory and passes that
 * through WriteImage.
 */
#include "pclscript/pclxl/image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pclscript/job/output.h"
#include "pclscript/pclxl/compress.h"
#include "pclscript/pclxl/encode.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/render/jbig2_page.h"
#include "winplat/bitmap_format.h"

namespace pclscript {

using pxl::Writer;
namespace attr = pxl::attr;
namespace op = pxl::op;

namespace {

constexpr DWORD kWhite = 0xFFFFFF;
const DWORD kMaskPalette[2] = {0x000000, kWhite};    // bit set: a pixel of the key
const DWORD kDitherPalette[2] = {kWhite, 0x000000};  // bit set: ink

// A zero-filled global block freed on scope exit.
class Block {
  public:
    // A size of zero or one from 0x7FFFFFFF up gives a null block, so get() must be tested before
    // use.
    explicit Block(uint64_t n)
        : p_(n && n < 0x7FFFFFFF ? static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(n))) : nullptr) {}
    ~Block() {
        if (p_) GlobalFree(p_);
    }
    // Not copyable: two owners would free the same block twice.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    BYTE* get() const { return p_; }

  private:
    BYTE* p_;
};

// Rounds up to a multiple of 4, so 5 becomes 8. A size too large for a DWORD becomes 0, which
// SendImage refuses as a row length.
DWORD Pad4(uint64_t n) {
    return n > 0xFFFFFFF0u ? 0 : DWORD((n + 3) / 4 * 4);
}

// lDelta is signed and may be negative for a bottom-up surface, so the offset is computed as a
// signed pointer-sized value.
const BYTE* SourceRow(SURFOBJ* s, LONG y) {
    return static_cast<const BYTE*>(s->pvScan0) + ptrdiff_t(y) * s->lDelta;
}

// The leftmost pixel sits in the highest bits of its byte. At 1 bit, x = 10 reads byte 1 shifted
// right by 5; at 4 bits, an even x reads the high half.
DWORD IndexAt(const BYTE* row, ULONG format, LONG x) {
    switch (format) {
        case BMF_1BPP:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case BMF_4BPP:
            return (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
        default:
            return row[x];
    }
}

// Only sets bits, so the row must have been zeroed beforehand.
void PutBit(BYTE* row, DWORD x) {
    row[x >> 3] |= BYTE(0x80 >> (x & 7));
}

bool UsableTable(const XLATEOBJ* x) {
    return x && (x->flXlate & XO_TABLE) && x->pulXlate && x->iSrcType != 1 && x->iSrcType != 8;
}

// The colours of an indexed source's pixel values.
const DWORD* PaletteOf(const PdevContext* pdev, XLATEOBJ* x, ULONG format, DWORD* count) {
    // A table that UsableTable turns down is ignored, and the colours come from the device
    // context's own palette for the format.
    if (UsableTable(x)) {
        *count = x->cEntries;
        return reinterpret_cast<const DWORD*>(x->pulXlate);
    }
    switch (format) {
        case BMF_1BPP:
            *count = 2;
            return reinterpret_cast<const DWORD*>(pdev->palette2);
        case BMF_4BPP:
            *count = 16;
            return reinterpret_cast<const DWORD*>(pdev->palette16);
        default:
            *count = 256;
            return reinterpret_cast<const DWORD*>(pdev->palette256);
    }
}

// What the row makers read: filled once by DispatchImageWriter and then constant. It owns nothing,
// so the surface, key and palette must outlive it. Direct formats use xlateMode and keyRgb,
// indexed ones use palette and paletteCount.
struct Source {
    SURFOBJ* surface;
    XLATEOBJ* xlate;
    ULONG format;
    RECTL rect;  // within the surface
    const TransparencyKey* key;
    DWORD xlateMode;
    // The key colour after the same translation as the pixels, so that IsKey compares like with
    // like.
    BYTE keyRgb[3];
    const DWORD* palette;
    DWORD paletteCount;

    LONG width() const { return rect.right - rect.left; }
    LONG height() const { return rect.bottom - rect.top; }
    // Relies on the BMF constants rising with the bit depth from 1 to 32.
    bool direct() const { return format >= BMF_16BPP; }

    // R, G, B of a palette or direct pixel, the key's pixels and indexes
    // outside the palette white.
    DWORD IndexColor(DWORD index) const {
        // For an indexed source the key colour is a pixel value, so it is compared before the
        // palette lookup. Keys with a coverage mask and active keys are left to the row makers.
        if (key && !key->mask && !key->active && index == key->color) return kWhite;
        if (!palette || index >= paletteCount) return kWhite;
        return palette[index] & 0xFFFFFF;
    }
    void RgbRow(LONG y, BYTE* out) const {
        // Starts at the rectangle's left column, so out[0] belongs to surface column rect.left:
        // with 24-bit pixels and left = 10, reading begins at byte 30.
        const BYTE* s =
            SourceRow(surface, y) + DWORD(winplat::BitmapFormatBits(format) / 8) * DWORD(rect.left);
        TranslateRowToRgb(s, out, xlate, xlateMode, format, DWORD(width()));
    }
    bool IsKey(const BYTE* rgb) const {
        return rgb[0] == keyRgb[0] && rgb[1] == keyRgb[1] && rgb[2] == keyRgb[2];
    }
    bool masked() const { return key && key->mask; }
    // Whether source pixel (x, y) lies outside the key's coverage mask: a
    // pixel the mask does not reach is not covered.
    bool Uncovered(LONG x, LONG y) const {
        const SURFOBJ* m = key->mask;
        // Mask coordinates are surface coordinates plus the offset, added in 64 bits so that a
        // large offset cannot wrap round into the mask.
        const int64_t mx = int64_t(x) + key->maskOffset.x, my = int64_t(y) + key->maskOffset.y;
        if (mx < 0 || my < 0 || mx >= m->sizlBitmap.cx || my >= m->sizlBitmap.cy) return true;
        return IndexAt(SourceRow(const_cast<SURFOBJ*>(m), LONG(my)), BMF_1BPP, LONG(mx)) == 0;
    }
};

// What SendImage has to know about an image apart from its pixels. A null palette means the rows
// hold colours rather than indexes, and then the colour space is left alone. rowBytes includes the
// padding to 4 bytes.
struct Frame {
    POINTL corner;
    LONG sourceWidth;
    LONG sourceHeight;
    LONG destWidth;
    LONG destHeight;
    BYTE mapping;
    BYTE depth;
    const DWORD* palette;  // indexed rows: the colours of their values
    DWORD paletteCount;
    int paletteBits;
    DWORD rop;
    DWORD rowBytes;
};

// SendImage asks for the same row more than once, first to measure and then to write, so Make must
// give identical bytes for the same v each time.
class RowMaker {
  public:
    virtual ~RowMaker() = default;
    // Row v of the image into `out`, which is zeroed and rowBytes long.
    virtual void Make(LONG v, BYTE* out) = 0;
};

// Works block by block in two passes, because the length of a block's data is written ahead of the
// data: the first pass compresses rows only to add up their lengths, the second makes and
// compresses them again and writes them. This way only single rows are held in memory, never a
// whole block.
BOOL SendImage(PdevContext* pdev, const Frame& f, RowMaker& rows) {
    // The sizes go out as 16-bit values, hence the limit of 0xFFFF. A rowBytes of 0 is how Pad4
    // reports a row that is too long.
    if (f.sourceWidth <= 0 || f.sourceHeight <= 0 || f.sourceWidth > 0xFFFF ||
        f.sourceHeight > 0xFFFF || f.destWidth <= 0 || f.destHeight <= 0 || f.destWidth > 0xFFFF ||
        f.destHeight > 0xFFFF || f.rowBytes == 0)
        return FALSE;
    // A delta row's command count has 16 bits: very long rows go run-length.
    bool delta = pdev->pdlVersion == 0x20001 && f.rowBytes <= kMaxDeltaRowBytes;
    // The run-length compressor is set up even for delta rows, since the image may switch over
    // midway. Both start zeroed because both are freed at the end, even when deltaRc was never
    // initialised.
    RowCompressor deltaRc{}, runRc{};
    if ((delta && !InitRowCompressor(&deltaRc, f.rowBytes, kCompressorDeltaRow)) ||
        !InitRowCompressor(&runRc, f.rowBytes, kCompressorRunLength)) {
        FreeRowCompressor(&deltaRc);
        return FALSE;
    }
    Block row(f.rowBytes);
    // The delta seed as it stood at the start of the current block, all zero for the first one.
    // Without delta rows one byte is still allocated, as an empty Block would fail the test below.
    Block saved(delta ? f.rowBytes : 1);
    // Run-length rows equal to the row before reuse its compressed bytes.
    Block previous(f.rowBytes);
    if (!row.get() || !saved.get() || !previous.get()) {
        FreeRowCompressor(&deltaRc);
        FreeRowCompressor(&runRc);
        return FALSE;
    }
    BOOL ok = WriteRop(pdev, f.rop);
    if (ok && f.palette)
        ok = WritePaletteColorSpace(pdev, f.palette, f.paletteCount, f.paletteBits);
    if (ok) {
        POINTL limited, pt;
        BYTE type;
        // The cursor fixes where the image lands, so it is set before BeginImage, in the point
        // type chosen for the limited corner.
        ClampToCoordLimits(pdev, f.corner, &limited);
        ChoosePointType(limited, &pt, &type);
        Writer w(pdev);
        w.Xy(XyTagOf(type), pt.x, pt.y).Attr(attr::kPoint).Op(op::kSetCursor);
        w.UByte(f.mapping).Attr(attr::kColorMapping);
        w.UByte(f.depth).Attr(attr::kColorDepth);
        w.UInt16(f.sourceWidth).Attr(attr::kSourceWidth);
        w.UInt16(f.sourceHeight).Attr(attr::kSourceHeight);
        w.UInt16Xy(f.destWidth, f.destHeight).Attr(attr::kDestinationSize);
        w.Op(op::kBeginImage);
        ok = w.Send();
    }
    auto aborted = [pdev] { return (pdev->jobFlags & kJobAborted) != 0; };
    bool havePrevious = false;
    DWORD previousLength = 0;
    auto runLength = [&](DWORD* len) -> const BYTE* {
        // runRc.output still holds the last row's compressed bytes, as nothing else uses this
        // compressor. The comparison is by content, so it also holds when the write pass goes back
        // to the block's first row.
        if (havePrevious && std::memcmp(previous.get(), row.get(), f.rowBytes) == 0) {
            *len = previousLength;
            return runRc.output;
        }
        WORD used = 0;
        const BYTE* c = CompressRow(pdev, &runRc, row.get(), f.rowBytes, len, &used);
        if (c) {
            std::memcpy(previous.get(), row.get(), f.rowBytes);
            previousLength = *len;
            havePrevious = true;
        }
        return c;
    };
    // The result depends on deltaRc.seed, which moves on with each row coded. Rows must therefore
    // go through in order, and each pass over a block must begin from the same seed.
    auto deltaRow = [&](DWORD* len) -> const BYTE* {
        WORD used = 0;
        return CompressRow(pdev, &deltaRc, row.get(), f.rowBytes, len, &used);
    };
    // The row is cleared first because row makers may only OR bits in and leave the padding bytes
    // untouched.
    auto make = [&](LONG v) {
        std::memset(row.get(), 0, f.rowBytes);
        rows.Make(v, row.get());
    };
    LONG start = 0;
    // Each turn either writes one block and moves start on, or gives up delta rows and tries the
    // same start again.
    while (ok && start < f.sourceHeight) {
        // Measure: as many rows as fit one block (at least one).
        if (delta) std::memcpy(deltaRc.seed, saved.get(), f.rowBytes);
        uint64_t total = 0;
        LONG count = 0;
        for (LONG v = start; v < f.sourceHeight; ++v) {
            make(v);
            DWORD len = 0;
            if (!(delta ? deltaRow(&len) : runLength(&len))) {
                ok = FALSE;
                break;
            }
            // The first row is taken whatever its length, so a row longer than kMaxImageBlock
            // still gets a block of its own and the loop always advances. A later row that does
            // not fit opens the next block.
            if (count > 0 && total + len > kMaxImageBlock) break;
            total += len;
            ++count;
        }
        if (!ok) break;
        // Dithered and noisy rows can come out of a coder longer than they
        // are. When delta rows do, the block is measured again run-length
        // and the image stays run-length from there, so that no delta row
        // follows rows of another form; when run-length rows do, the block
        // goes raw.
        const uint64_t rawTotal = uint64_t(f.rowBytes) * uint64_t(count);
        // With three rows of 100 bytes the raw size is 300. If the delta rows come to 310, the
        // block is measured again run-length; if that comes to 305, it goes raw with a length of
        // 300. start and saved have not changed yet, so the retry covers the same rows.
        if (delta && total > rawTotal) {
            delta = false;
            continue;
        }
        BYTE form = delta ? pxl::kCompressDeltaRow : pxl::kCompressRunLength;
        if (total > rawTotal) {
            form = pxl::kCompressNone;
            total = rawTotal;
        }
        Writer w(pdev);
        w.UInt16(start).Attr(attr::kStartLine);
        w.UInt16(count).Attr(attr::kBlockHeight);
        w.UByte(form).Attr(attr::kCompressMode);
        // The length is announced before the rows, so the loop below must write exactly this many
        // bytes.
        w.Op(op::kReadImage).EmbeddedLength(DWORD(total));
        ok = w.Send();
        // Write: the same rows again from the same seed.
        if (form == pxl::kCompressDeltaRow) std::memcpy(deltaRc.seed, saved.get(), f.rowBytes);
        for (LONG v = start; ok && v < start + count; ++v) {
            make(v);
            DWORD len = f.rowBytes;
            // Raw rows go out whole, padding included, with len keeping the value rowBytes it was
            // given above; the two coders overwrite it with the compressed length.
            const BYTE* c = form == pxl::kCompressNone       ? row.get()
                            : form == pxl::kCompressDeltaRow ? deltaRow(&len)
                                                             : runLength(&len);
            ok = c && WriteSpoolBytes(pdev, c, len) && !aborted();
        }
        // Taken after writing, not after measuring: the measuring pass may have coded one row more
        // than the block holds, which would leave the wrong seed for the next block.
        if (form == pxl::kCompressDeltaRow) std::memcpy(saved.get(), deltaRc.seed, f.rowBytes);
        start += count;
    }
    FreeRowCompressor(&deltaRc);
    FreeRowCompressor(&runRc);
    if (!ok) return FALSE;
    Writer end(pdev);
    end.Op(op::kEndImage);
    if (!end.Send()) return FALSE;
    if (f.palette && !RestorePageColorSpace(pdev)) return FALSE;
    return TRUE;
}

// Fills in the geometry and leaves mapping, depth and rowBytes to the caller. The palette stays
// null unless the caller sets one.
Frame BaseFrame(const Source& s, const RECTL& dst, DWORD rop) {
    Frame f{};
    f.corner = POINTL{dst.left, dst.top};
    f.sourceWidth = s.width();
    f.sourceHeight = s.height();
    f.destWidth = dst.right - dst.left;
    f.destHeight = dst.bottom - dst.top;
    // When either side is zero both grow by one, so 5 by 0 becomes 6 by 1. BeginImageOutput,
    // WriteImage and DispatchImageWriter apply the same rule, which keeps their decisions in step
    // with the size sent here.
    if (f.destWidth == 0 || f.destHeight == 0) {
        f.destWidth += 1;
        f.destHeight += 1;
    }
    f.rop = rop;
    return f;
}

// 8-bit gray or 24-bit RGB rows of direct or palette colours.
class ColorRows : public RowMaker {
  public:
    // rgb is scratch space owned by the caller and must hold three bytes for each source pixel.
    ColorRows(PdevContext* pdev, const Source& s, bool gray, BYTE* rgb)
        : pdev_(pdev), s_(s), gray_(gray), rgb_(rgb) {}
    void Make(LONG v, BYTE* out) override {
        const LONG y = s_.rect.top + v;
        const LONG w = s_.width();
        if (s_.direct()) {
            s_.RgbRow(y, rgb_);
        } else {
            const BYTE* src = SourceRow(s_.surface, y);
            for (LONG j = 0; j < w; ++j) {
                const DWORD c = s_.IndexColor(IndexAt(src, s_.format, s_.rect.left + j));
                rgb_[3 * j] = BYTE(c);
                rgb_[3 * j + 1] = BYTE(c >> 8);
                rgb_[3 * j + 2] = BYTE(c >> 16);
            }
        }
        // A coverage mask takes precedence over the key colour: uncovered pixels get the key's
        // fill colour, red in the low byte.
        if (s_.masked()) {
            const DWORD f = s_.key->fill;
            for (LONG j = 0; j < w; ++j)
                if (s_.Uncovered(s_.rect.left + j, y)) {
                    rgb_[3 * j] = BYTE(f);
                    rgb_[3 * j + 1] = BYTE(f >> 8);
                    rgb_[3 * j + 2] = BYTE(f >> 16);
                }
        } else if (s_.direct() && s_.key && !s_.key->active) {
            // Only direct pixels need this step, because IndexColor has already turned the key's
            // index white.
            for (LONG j = 0; j < w; ++j)
                if (s_.IsKey(rgb_ + 3 * j)) std::memset(rgb_ + 3 * j, 0xFF, 3);
        }
        if (gray_) {
            for (LONG j = 0; j < w; ++j)
                out[j] = GrayOf(pdev_, rgb_[3 * j], rgb_[3 * j + 1], rgb_[3 * j + 2]);
        } else {
            std::memcpy(out, rgb_, 3 * size_t(w));
        }
    }

  private:
    PdevContext* pdev_;
    const Source& s_;
    bool gray_;
    BYTE* rgb_;
};

BOOL WriteColorRows(PdevContext* pdev, const Source& s, const RECTL& dst, DWORD rop) {
    const bool gray = IsGrayOutput(pdev);
    Frame f = BaseFrame(s, dst, rop);
    f.mapping = pxl::kMappingDirect;
    f.depth = pxl::kDepth8;
    // A width of 5 gives 15 bytes of RGB padded to 16, or 5 bytes of gray padded to 8.
    f.rowBytes = Pad4(uint64_t(s.width()) * (gray ? 1 : 3));
    // Always sized for RGB, since gray rows are made from RGB ones.
    Block rgb(uint64_t(s.width()) * 3 + 4);
    if (!rgb.get()) return FALSE;
    ColorRows rows(pdev, s, gray, rgb.get());
    return SendImage(pdev, f, rows);
}

// The pixel values of a 4- or 8-bit source as they are.
class IndexRows : public RowMaker {
  public:
    explicit IndexRows(const Source& s) : s_(s) {}
    void Make(LONG v, BYTE* out) override {
        const BYTE* src = SourceRow(s_.surface, s_.rect.top + v);
        // Pixels are repacked one by one because the rectangle may start in the middle of a byte:
        // with left = 3 at 4 bits, a low half in the source becomes the high half of the first
        // output byte.
        for (LONG j = 0; j < s_.width(); ++j) {
            const DWORD i = IndexAt(src, s_.format, s_.rect.left + j);
            if (s_.format == BMF_4BPP) {
                out[j >> 1] |= BYTE((j & 1) ? i : i << 4);
            } else {
                out[j] = BYTE(i);
            }
        }
    }

  private:
    const Source& s_;
};

BOOL WriteIndexedRows(PdevContext* pdev, const Source& s, const RECTL& dst, DWORD rop) {
    const int bits = winplat::BitmapFormatBits(s.format);
    DWORD palette[256];
    // The key is applied here, in the palette, so the rows can carry their pixel values unchanged.
    // Values beyond the source's palette become white as well.
    for (DWORD i = 0; i < (1u << bits); ++i) palette[i] = s.IndexColor(i);
    Frame f = BaseFrame(s, dst, rop);
    f.mapping = pxl::kMappingIndexed;
    f.depth = bits == 4 ? pxl::kDepth4 : pxl::kDepth8;
    f.palette = palette;
    f.paletteCount = 1u << bits;
    // The palette array is local, which is enough because SendImage has finished with it when it
    // returns.
    f.paletteBits = bits;
    f.rowBytes = Pad4(ImageRowBytes(s.format, DWORD(s.width())));
    IndexRows rows(s);
    return SendImage(pdev, f, rows);
}

// A 1-bit mask of the key's pixels.
class MaskRows : public RowMaker {
  public:
    // rgb is used for direct sources only; the other cases test the mask or the pixel value
    // itself.
    MaskRows(const Source& s, BYTE* rgb) : s_(s), rgb_(rgb) {}
    void Make(LONG v, BYTE* out) override {
        const LONG y = s_.rect.top + v;
        const LONG w = s_.width();
        // With a coverage mask the marked pixels are those it leaves out, and the source's colours
        // are not looked at.
        if (s_.masked()) {
            for (LONG j = 0; j < w; ++j)
                if (s_.Uncovered(s_.rect.left + j, y)) PutBit(out, DWORD(j));
            return;
        }
        if (s_.direct()) {
            s_.RgbRow(y, rgb_);
            for (LONG j = 0; j < w; ++j)
                if (s_.IsKey(rgb_ + 3 * j)) PutBit(out, DWORD(j));
            return;
        }
        // The key is cut to the width of a pixel value, so 0x1F is compared as 0xF in a 4-bit
        // source.
        const DWORD keyValue = s_.key->color & (s_.format == BMF_1BPP   ? 0x1
                                                : s_.format == BMF_4BPP ? 0xF
                                                                        : 0xFF);
        const BYTE* src = SourceRow(s_.surface, y);
        for (LONG j = 0; j < w; ++j)
            if (IndexAt(src, s_.format, s_.rect.left + j) == keyValue) PutBit(out, DWORD(j));
    }

  private:
    const Source& s_;
    BYTE* rgb_;
};

// Through kMaskPalette marked pixels are white and the rest black; the caller's raster operation
// then combines this with the page.
BOOL WriteMask(PdevContext* pdev, const Source& s, const RECTL& dst, DWORD rop) {
    Frame f = BaseFrame(s, dst, rop);
    f.mapping = pxl::kMappingIndexed;
    f.depth = pxl::kDepth1;
    f.palette = kMaskPalette;
    f.paletteCount = 2;
    f.paletteBits = 1;
    f.rowBytes = Pad4((uint64_t(s.width()) + 7) / 8);
    Block rgb(uint64_t(s.width()) * 3 + 4);
    if (!rgb.get()) return FALSE;
    MaskRows rows(s, rgb.get());
    return SendImage(pdev, f, rows);
}

// 1-bit rows at the destination size, dithered against the threshold matrix.
class DitherRows : public RowMaker {
  public:
    // Keeps references to the Source and the Frame, so both must outlive the rows.
    DitherRows(PdevContext* pdev, const Source& s, const Frame& f, POINTL origin, BYTE* rgb)
        : pdev_(pdev), s_(s), f_(f), origin_(origin), rgb_(rgb) {}
    void Make(LONG v, BYTE* out) override {
        const int64_t sh = s_.height(), sw = s_.width();
        // Takes the source row under the centre of the destination row. Two rows stretched to four
        // give 0, 0, 1, 1, and four shrunk to two give 1 and 3. The result always stays below the
        // source height.
        const LONG sy = s_.rect.top + LONG(((2 * int64_t(v) + 1) * sh / f_.destHeight) >> 1);
        if (s_.direct()) s_.RgbRow(sy, rgb_);
        const BYTE* src = SourceRow(s_.surface, sy);
        // Held between 1 and 8 so that the shift by 8 - levels below stays between 0 and 7.
        const int levels =
            pdev_->ditherLevels < 1 ? 1 : (pdev_->ditherLevels > 8 ? 8 : pdev_->ditherLevels);
        const DWORD mw = pdev_->ditherWidth, mh = pdev_->ditherHeight;
        // The matrix is anchored to the page, not to the image, so images that meet continue the
        // same pattern. Adding mh before the second remainder handles a negative position: -3 with
        // a height of 16 gives row 13.
        const DWORD my = DWORD((int64_t(v) + origin_.y) % mh + mh) % mh;
        for (LONG j = 0; j < f_.destWidth; ++j) {
            const LONG sx = LONG(((2 * int64_t(j) + 1) * sw / f_.destWidth) >> 1);
            DWORD c;
            if (s_.direct()) {
                // The RGB row already starts at the rectangle's left column, whereas IndexAt below
                // needs rect.left added.
                const BYTE* p = rgb_ + 3 * sx;
                c = (s_.key && !s_.key->mask && !s_.key->active && s_.IsKey(p))
                        ? kWhite
                        : DWORD(p[0] | p[1] << 8 | p[2] << 16);
            } else {
                c = s_.IndexColor(IndexAt(src, s_.format, s_.rect.left + sx));
            }
            // Replaces whatever colour was found above; the AND drops the fill's top byte.
            if (s_.masked() && s_.Uncovered(s_.rect.left + sx, sy)) c = s_.key->fill & kWhite;
            BYTE g = GrayOfColor(pdev_, c);
            if (pdev_->toneCurve) g = pdev_->toneCurve[g];
            const DWORD mx = DWORD((int64_t(j) + origin_.x) % mw + mw) % mw;
            const BYTE t = pdev_->ditherMatrix[my * mw + mx];
            // Ink goes where the threshold reaches the gray. With 8 levels and the flag bit clear,
            // a gray of 200 inks cells of 200 and up; with 4 levels the gray becomes 12. With the
            // bit set, white counts as 256 at 8 levels, which no byte reaches, so it stays free of
            // ink.
            if (t >= ((g + (pdev_->ditherFlags & 1)) >> (8 - levels))) PutBit(out, DWORD(j));
        }
    }

  private:
    PdevContext* pdev_;
    const Source& s_;
    const Frame& f_;
    POINTL origin_;
    BYTE* rgb_;
};

BOOL WriteDithered(PdevContext* pdev, const Source& s, const RECTL& dst, DWORD rop) {
    // Besides needing a matrix, DitherRows takes remainders by both of its sizes, so neither may
    // be zero.
    if (!pdev->ditherMatrix || !pdev->ditherWidth || !pdev->ditherHeight) return FALSE;
    Frame f = BaseFrame(s, dst, rop);
    // Source and destination sizes are made equal so that the printer does not scale the dots;
    // DitherRows does the scaling itself.
    f.sourceWidth = f.destWidth;
    f.sourceHeight = f.destHeight;
    f.mapping = pxl::kMappingIndexed;
    f.depth = pxl::kDepth1;
    f.palette = kDitherPalette;
    f.paletteCount = 2;
    f.paletteBits = 1;
    f.rowBytes = Pad4((uint64_t(f.destWidth) + 7) / 8);
    Block rgb(uint64_t(s.width()) * 3 + 4);
    if (!rgb.get()) return FALSE;
    DitherRows rows(pdev, s, f, POINTL{dst.left, dst.top}, rgb.get());
    return SendImage(pdev, f, rows);
}

}  // namespace

// The length without padding; callers add that with Pad4. Part bytes count whole, so 9 pixels at 1
// bit take 2 bytes. Formats not listed count one byte per pixel.
DWORD ImageRowBytes(ULONG format, DWORD n) {
    switch (format) {
        case BMF_1BPP:
            return (n + 7) >> 3;
        case BMF_4BPP:
            return (n + 1) >> 1;
        case BMF_16BPP:
            return 2 * n;
        case BMF_24BPP:
            return 3 * n;
        case BMF_32BPP:
            return 4 * n;
        default:
            return n;
    }
}

BOOL IsImageOnPage(const PdevContext* pdev, POINTL c, LONG w, LONG h) {
    const RECTL& p = pdev->pageClipRect;
    // An all-zero page clip means no limit, and everything counts as on the page.
    if (p.left == 0 && p.top == 0 && p.right == 0 && p.bottom == 0) return TRUE;
    // Touching an edge is enough: an image at x = 90, 10 wide, passes for a clip starting at 100.
    // The sums are made in 64 bits so that a far corner cannot overflow.
    return p.right >= c.x && int64_t(c.x) + w >= p.left && p.bottom >= c.y &&
           int64_t(c.y) + h >= p.top;
}

BOOL UseDitheredImage(const PdevContext* pdev, ULONG format, LONG sw, LONG sh, LONG dw, LONG dh) {
    if (!IsGrayOutput(pdev) || !pdev->ditherMatrix || format == BMF_1BPP) return FALSE;
    const DWORD f = pdev->ditherFlags & 6;
    // Indexed sources are dithered only in mode 4 and with kDitherHostImages set; the size rule of
    // mode 6 applies to direct formats alone.
    if (format == BMF_4BPP || format == BMF_8BPP)
        return f == 4 && (pdev->ditherFlags & kDitherHostImages);
    // Dithers while the destination has fewer than 8 times the source's pixels. A source of 100 by
    // 100 sets the limit at 80000: 200 by 300 is dithered, 300 by 300 is not.
    if (f == 6) return int64_t(dw) * dh < int64_t(sw) * sh * 8;
    return f == 4;
}

// Probes the translation with one full byte at a time to see whether it merely keeps or swaps the
// bytes. If so, rows are converted by plain copying, without a call to XLATEOBJ_iXlate for each
// pixel.
DWORD GetXlateRgbMode(XLATEOBJ* x, ULONG format) {
    if (!x) return kXlateNone;
    // 16-bit pixels do not hold their colours in whole bytes, so the probes would say nothing
    // about them.
    if (format == BMF_16BPP) return kXlateEach;
    const ULONG a = XLATEOBJ_iXlate(x, 0xFF), b = XLATEOBJ_iXlate(x, 0xFF00),
                c = XLATEOBJ_iXlate(x, 0xFF0000), d = XLATEOBJ_iXlate(x, 0xFF000000);
    if (a == 0xFF && b == 0xFF00 && c == 0xFF0000 && d == 0)
        return format == BMF_32BPP ? kXlateDropFourth : kXlateNone;
    if (a == 0xFF0000 && b == 0xFF00 && c == 0xFF && d == 0) return kXlateSwap;
    return kXlateEach;
}

// Writes red, green and blue, three bytes for each pixel. DispatchImageWriter also calls it with a
// single pixel to translate the key colour.
void TranslateRowToRgb(const BYTE* s, BYTE* t, XLATEOBJ* x, DWORD mode, ULONG format,
                       DWORD pixels) {
    const DWORD step = format == BMF_32BPP ? 4 : (format == BMF_16BPP ? 2 : 3);
    for (DWORD i = 0; i < pixels; ++i, s += step, t += 3) {
        // Bit 0x4 of the mode exchanges the first and third byte, and bit 0x8 or kXlateNone copies
        // the first three. 16-bit pixels skip both branches and go through the translation
        // whatever the mode.
        if (format != BMF_16BPP && (mode & 0x4)) {
            t[0] = s[2];
            t[1] = s[1];
            t[2] = s[0];
        } else if (format != BMF_16BPP && (mode == kXlateNone || (mode & 0x8))) {
            t[0] = s[0];
            t[1] = s[1];
            t[2] = s[2];
        } else {
            // The pixel is put together with its low byte first, and for 32 bits the fourth byte
            // is added, so the translation sees the whole value.
            ULONG v = format == BMF_16BPP ? ULONG(s[0] | s[1] << 8)
                                          : ULONG(s[0] | s[1] << 8 | s[2] << 16);
            if (format == BMF_32BPP) v |= ULONG(s[3]) << 24;
            const ULONG r = XLATEOBJ_iXlate(x, v);
            t[0] = BYTE(r);
            t[1] = BYTE(r >> 8);
            t[2] = BYTE(r >> 16);
        }
    }
}

// FALSE means the image lies off the page and nothing needs sending; WriteImage reports that as
// done.
BOOL BeginImageOutput(PdevContext* pdev, const RECTL* dst) {
    LONG w = dst->right - dst->left, h = dst->bottom - dst->top;
    if (w == 0 || h == 0) {
        ++w;
        ++h;
    }
    return IsImageOnPage(pdev, POINTL{dst->left, dst->top}, w, h);
}

// Returns 0 when the request cannot be taken, before anything is written, then 1 for success or -1
// when the chosen writer failed.
int DispatchImageWriter(PdevContext* pdev, SURFOBJ* surface, XLATEOBJ* xlate, const RECTL* dst,
                        const RECTL* srcRect, DWORD rop3, const TransparencyKey* key) {
    if (!surface || !surface->pvScan0 || !dst || !srcRect) return FALSE;
    Source s{};
    s.surface = surface;
    s.xlate = xlate;
    s.format = surface->iBitmapFormat;
    // Only rows and columns the surface has.
    s.rect.left = srcRect->left < 0 ? 0 : srcRect->left;
    s.rect.top = srcRect->top < 0 ? 0 : srcRect->top;
    s.rect.right =
        srcRect->right > surface->sizlBitmap.cx ? surface->sizlBitmap.cx : srcRect->right;
    s.rect.bottom =
        srcRect->bottom > surface->sizlBitmap.cy ? surface->sizlBitmap.cy : srcRect->bottom;
    // Also catches a source rectangle that lies wholly outside the surface, which clipping has
    // turned empty or inverted.
    if (s.width() <= 0 || s.height() <= 0 || winplat::BitmapFormatBits(s.format) == 0) return FALSE;
    s.key = key;
    if (s.direct()) {
        s.xlateMode = GetXlateRgbMode(xlate, s.format);
        if (key) {
            // Four bytes are laid out because the translation reads as many as the format's pixel
            // has, up to 32 bits.
            BYTE k[4] = {BYTE(key->color), BYTE(key->color >> 8), BYTE(key->color >> 16),
                         BYTE(key->color >> 24)};
            TranslateRowToRgb(k, s.keyRgb, xlate, s.xlateMode, s.format, 1);
        }
    } else {
        s.palette = PaletteOf(pdev, xlate, s.format, &s.paletteCount);
    }
    RECTL d = *dst;
    BOOL ok;
    // The order of the tests matters: an active key is always sent as a 1-bit mask, even when it
    // has a coverage mask, and only then do the mask and the source format decide.
    if (key && key->active) {
        ok = WriteMask(pdev, s, d, rop3);
    } else if (s.masked()) {
        // Pixel by pixel: neither a palette entry nor the 1-bit page image
        // can stand for the pixels the mask leaves out.
        LONG dw = d.right - d.left, dh = d.bottom - d.top;
        if (dw == 0 || dh == 0) {
            ++dw;
            ++dh;
        }
        const bool dither = UseDitheredImage(pdev, s.format, s.width(), s.height(), dw, dh) &&
                            (s.direct() || (pdev->ditherFlags & kDitherHostImages));
        ok = dither ? WriteDithered(pdev, s, d, rop3) : WriteColorRows(pdev, s, d, rop3);
    } else if (s.direct()) {
        LONG dw = d.right - d.left, dh = d.bottom - d.top;
        if (dw == 0 || dh == 0) {
            ++dw;
            ++dh;
        }
        ok = UseDitheredImage(pdev, s.format, s.width(), s.height(), dw, dh)
                 ? WriteDithered(pdev, s, d, rop3)
                 : WriteColorRows(pdev, s, d, rop3);
    } else {
        LONG dw = d.right - d.left, dh = d.bottom - d.top;
        if (dw == 0 || dh == 0) {
            ++dw;
            ++dh;
        }
        const bool asColor = s.format == BMF_8BPP && (pdev->ditherFlags & kDitherPaletteAsColor);
        if ((pdev->ditherFlags & kDitherHostImages) &&
            UseDitheredImage(pdev, s.format, s.width(), s.height(), dw, dh)) {
            ok = WriteDithered(pdev, s, d, rop3);
        } else if (asColor) {
            // Without a usable table there is nothing to send.
            ok = UsableTable(xlate) ? WriteColorRows(pdev, s, d, rop3) : TRUE;
        } else if (s.format == BMF_1BPP) {
            // Takes the surface as a whole; the rectangles, the raster operation and the key are
            // not passed on.
            ok = WriteJbig2PageImage(pdev, surface);
        } else {
            ok = WriteIndexedRows(pdev, s, d, rop3);
        }
    }
    return ok ? 1 : -1;
}

// Tells whether the source's colours can be found without the context's palettes. 1- and 4-bit
// sources need a translation table; 8-bit ones need a table or kDitherPaletteAsColor. Direct
// formats pass without one, but a table with iSrcType 1 or 8 is refused for every format.
BOOL TakesSourceColours(const PdevContext* pdev, ULONG format, const XLATEOBJ* xlate) {
    const bool hasTable = xlate && (xlate->flXlate & XO_TABLE);
    if ((format == BMF_1BPP || format == BMF_4BPP) && !hasTable) return FALSE;
    if (format == BMF_8BPP && !hasTable && !(pdev->ditherFlags & kDitherPaletteAsColor))
        return FALSE;
    if (hasTable && (xlate->iSrcType == 1 || xlate->iSrcType == 8)) return FALSE;
    return TRUE;
}

// Returns 0 when the image is not taken, 1 when it was written or lies off the page, and -1 when
// writing failed. The brush origin and the second DWORD are not used.
int WriteImage(PdevContext* pdev, SURFOBJ* source, XLATEOBJ* xlate, const RECTL* dst,
               const RECTL* srcRect, const POINTL*, DWORD rop3, DWORD, const TransparencyKey* key) {
    if (!source || source->iType != STYPE_BITMAP || !dst || !srcRect) return FALSE;
    LONG dw = dst->right - dst->left, dh = dst->bottom - dst->top;
    if (dw == 0 || dh == 0) {
        ++dw;
        ++dh;
    }
    const ULONG format = source->iBitmapFormat;
    if (winplat::BitmapFormatBits(format) == 0) return FALSE;
    const LONG sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    // Only an image sent with its own colours has to pass the colour test; dithered images and the
    // masks of active keys are let through without it.
    if (!UseDitheredImage(pdev, format, sw, sh, dw, dh) && !(key && key->active) &&
        !TakesSourceColours(pdev, format, xlate))
        return FALSE;
    if (!BeginImageOutput(pdev, dst)) return 1;
    return DispatchImageWriter(pdev, source, xlate, dst, srcRect, rop3, key);
}

// Packs the pattern into the brush's own rows, from ready bits or from the pattern surface, and
// notes whether all pixels are equal. The caller must have set the brush's width, height, format
// and dataBytes.
BOOL ConvertBrushPattern(SURFOBJ* pattern, const BYTE* bits, RealizedBrush* brush) {
    const DWORD w = brush->width, h = brush->height;
    const DWORD stride = BrushRowStride(brush->format, w);
    if (!stride || uint64_t(stride) * h > brush->dataBytes) return FALSE;
    const BYTE* srcBase;
    ptrdiff_t srcStep;
    ULONG srcFormat;
    if (bits) {
        // Ready bits are taken to have the brush's own format and stride, whereas a surface brings
        // its own.
        srcBase = bits;
        srcStep = ptrdiff_t(stride);
        srcFormat = brush->format == kBrush24Bit ? BMF_24BPP : brush->format;
    } else {
        // The surface may be larger than the brush but not smaller, or the loop would read past
        // its pixels.
        if (!pattern || !pattern->pvScan0 || LONG(w) > pattern->sizlBitmap.cx ||
            LONG(h) > pattern->sizlBitmap.cy)
            return FALSE;
        srcBase = static_cast<const BYTE*>(pattern->pvScan0);
        srcStep = pattern->lDelta;
        srcFormat = pattern->iBitmapFormat;
    }
    BYTE* rows = brush->rows();
    // Needed because 1- and 4-bit pixels are only ORed in; it also leaves the padding zero.
    std::memset(rows, 0, size_t(stride) * h);
    // 24-bit brushes are copied row by row without comparing pixels, so they never count as
    // uniform.
    bool uniform = brush->format != kBrush24Bit;
    DWORD first = 0;
    for (DWORD y = 0; y < h; ++y) {
        const BYTE* s = srcBase + ptrdiff_t(y) * srcStep;
        BYTE* d = rows + size_t(stride) * y;
        if (brush->format == kBrush24Bit) {
            std::memcpy(d, s, 3 * size_t(w));
            continue;
        }
        for (DWORD x = 0; x < w; ++x) {
            const DWORD v = IndexAt(s, srcFormat, LONG(x));
            // The top left pixel is the one all others are compared with; a single difference
            // clears uniform for good.
            if (x == 0 && y == 0) first = v;
            if (v != first) uniform = false;
            switch (brush->format) {
                case kBrush1Bit:
                    if (v) PutBit(d, x);
                    break;
                case kBrush4Bit:
                    d[x >> 1] |= BYTE((x & 1) ? v : v << 4);
                    break;
                default:
                    d[x] = BYTE(v);
                    break;
            }
        }
    }
    brush->uniform = uniform ? 1 : 0;
    return TRUE;
}

// Repeats the brush over the rectangle in a temporary bitmap of the same size and sends that like
// any other image. The result is TRUE whether or not anything was drawn.
BOOL WritePatternImage(PdevContext* pdev, RealizedBrush* brush, const RECTL* rect,
                       const POINTL* origin, BYTE rop3) {
    const LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0 || brush->width == 0 || brush->height == 0) return TRUE;
    ULONG format;
    switch (brush->format) {
        case kBrush1Bit:
            format = BMF_1BPP;
            break;
        case kBrush4Bit:
            format = BMF_4BPP;
            break;
        case kBrush8Bit:
            format = BMF_8BPP;
            break;
        case kBrush24Bit:
            format = BMF_24BPP;
            break;
        default:
            return TRUE;
    }
    const DWORD stride = BrushRowStride(brush->format, brush->width);
    // The tiling loop reads whole brush rows, so the rows must fit in the data the brush holds.
    if (uint64_t(stride) * brush->height > brush->dataBytes) return TRUE;
    const DWORD rowBytes = Pad4(ImageRowBytes(format, DWORD(w)));
    Block image(uint64_t(rowBytes) * DWORD(h));
    if (!image.get()) return TRUE;
    const int64_t m = PatternMagnification(pdev);
    // The size of one tile in device pixels: each brush pixel covers m by m of them.
    const int64_t pw = m * brush->width, ph = m * brush->height;
    const int64_t ox = origin ? (origin->x < 0 ? -int64_t(origin->x) : origin->x) % pw : 0;
    const int64_t oy = origin ? (origin->y < 0 ? -int64_t(origin->y) : origin->y) % ph : 0;
    for (LONG y = 0; y < h; ++y) {
        const DWORD by = DWORD(((oy + y) % ph) / m);
        const BYTE* src = brush->rows() + size_t(stride) * by;
        BYTE* dst = image.get() + size_t(rowBytes) * DWORD(y);
        for (LONG x = 0; x < w; ++x) {
            // With a magnification of 4, a brush 8 wide and ox = 5, a tile is 32 pixels: x = 10
            // gives 15 / 4, brush column 3, and x = 30 wraps to 3 / 4, column 0.
            const LONG bx = LONG(((ox + x) % pw) / m);
            if (format == BMF_24BPP) {
                std::memcpy(dst + 3 * x, src + 3 * bx, 3);
                continue;
            }
            const DWORD v = IndexAt(src, format, bx);
            // The image block starts zeroed, so zero pixels need no writing.
            if (!v) continue;
            if (format == BMF_1BPP) {
                PutBit(dst, DWORD(x));
            } else if (format == BMF_4BPP) {
                dst[x >> 1] |= BYTE((x & 1) ? v : v << 4);
            } else {
                dst[x] = BYTE(v);
            }
        }
    }
    SURFOBJ so{};
    so.sizlBitmap = SIZEL{w, h};
    so.cjBits = rowBytes * DWORD(h);
    so.pvBits = image.get();
    so.pvScan0 = image.get();
    so.lDelta = LONG(rowBytes);
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    ULONG palette[256];
    XLATEOBJ xo{};
    // The brush's colours travel as a translation table, without which WriteImage would refuse
    // undithered 1- and 4-bit bitmaps. iSrcType stays 0, so UsableTable accepts it.
    xo.flXlate = XO_TABLE;
    xo.cEntries = brush->CopyPalette(reinterpret_cast<DWORD*>(palette));
    xo.pulXlate = palette;
    // A 24-bit brush has no palette; without a translation its bytes are taken as red, green and
    // blue in that order.
    XLATEOBJ* xlate = format == BMF_24BPP ? nullptr : &xo;
    // As large as the destination, so normally one bitmap pixel covers one device pixel.
    RECTL src{0, 0, w, h};
    WriteImage(pdev, &so, xlate, rect, &src, origin, rop3, 0, nullptr);
    return TRUE;
}

}  // namespace pclscript
