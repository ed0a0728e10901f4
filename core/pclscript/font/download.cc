// Soft-font download and the device's font cache.
#include "pclscript/font/download.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pclscript/common/driverfiles.h"
#include "pclscript/ddi/hooks.h"
#include "pclscript/job/output.h"
#include "pclscript/pclxl/encode.h"

namespace pclscript {
namespace {

using pxl::Writer;

constexpr BYTE kBeginFontHeader = 0x4F;
constexpr BYTE kReadFontHeader = 0x50;
constexpr BYTE kEndFontHeader = 0x51;
constexpr BYTE kBeginChar = 0x52;
constexpr BYTE kReadChar = 0x53;
constexpr BYTE kEndChar = 0x54;
constexpr BYTE kRemoveFont = 0x55;
constexpr BYTE kSetFont = 0x6F;
constexpr BYTE kAttrCharCode = 0xA2;
constexpr BYTE kAttrCharDataSize = 0xA3;
constexpr BYTE kAttrCharSize = 0xA6;
constexpr BYTE kAttrFontHeaderLength = 0xA7;
constexpr BYTE kAttrFontName = 0xA8;
constexpr BYTE kAttrFontFormat = 0xA9;
constexpr BYTE kAttrSymbolSet = 0xAA;

constexpr DWORD kBitmapFontCharacters = 1024;
constexpr DWORD kMaxFirstChunk = 65535;

void PutBe16(BYTE* p, DWORD v) {
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}

FontDownloadRecord* RecordOf(void* p) {
    auto* rec = static_cast<FontDownloadRecord*>(p);
    return rec && rec->magic == kFontRecordMagic ? rec : nullptr;
}

FontDownloadRecord*& Slot(PdevContext* pdev, DWORD i) {
    return reinterpret_cast<FontDownloadRecord*&>(pdev->fontCache[i]);
}

void FreeRecord(FontDownloadRecord* rec) {
    if (rec->glyphsSent) GlobalFree(rec->glyphsSent);
    rec->magic = 0;
    GlobalFree(rec);
}

bool Listed(const FontDownloadRecord* rec) {
    for (ULONG u : rec->fontUniq)
        if (u) return true;
    return false;
}

// A record that no realisation lists and no printer holds is unreachable.
void FreeIfUnused(FontDownloadRecord* rec) {
    if (!rec->owner && !Listed(rec)) FreeRecord(rec);
}

// The font object moves to `rec`; the record it used before forgets it.
void SetConsumer(FONTOBJ* fo, FontDownloadRecord* rec) {
    FontDownloadRecord* old = RecordOf(fo->pvConsumer);
    fo->pvConsumer = rec;
    if (!old || old == rec) return;
    for (ULONG& u : old->fontUniq)
        if (u == fo->iUniq) u = 0;
    FreeIfUnused(old);
}

BOOL SendRemoveFont(PdevContext* pdev, const FontDownloadRecord* rec) {
    if (!WriteFontName(pdev, rec, nullptr)) return FALSE;
    return EmitBytes(pdev, 1, kRemoveFont);
}

// The printer drops the font; the record leaves the cache and is freed when
// nothing refers to it any more.
void LeaveCache(PdevContext* pdev, DWORD slot) {
    FontDownloadRecord* rec = Slot(pdev, slot);
    Slot(pdev, slot) = nullptr;
    SendRemoveFont(pdev, rec);
    rec->owner = nullptr;
    FreeIfUnused(rec);
}

BOOL WriteChunkPrefix(PdevContext* pdev, DWORD length, bool longLength) {
    Writer w(pdev);
    w.UInt16(length).Attr(kAttrFontHeaderLength).Op(kReadFontHeader);
    if (longLength) {
        w.EmbeddedLength(length);
    } else {
        w.Byte(0xFB).Byte(length);
    }
    return w.Send();
}

bool SinkToSpool(void* context, const uint8_t* bytes, size_t count) {
    return count == 0 ||
           WriteSpoolBytes(static_cast<PdevContext*>(context), bytes, static_cast<DWORD>(count));
}

constexpr BYTE kGcSegment[12] = {0x47, 0x43, 0, 0, 0, 6, 0, 0, 0xFF, 0xFF, 0, 0};
constexpr BYTE kNullSegment[6] = {0xFF, 0xFF, 0, 0, 0, 0};

BOOL SendHeaderBody(PdevContext* pdev, TextRunState* run, bool outline, DWORD characters) {
    BYTE descriptor[8] = {0, 0, 0, 0, BYTE(outline ? 0x01 : 0xFE), 0, 0, 0};
    PutBe16(descriptor + 6, characters);
    if (!outline) {
        BYTE br[10] = {'B', 'R', 0, 0, 0, 4};
        const DWORD dpi = DWORD(pdev->devmode.dm.dmPrintQuality);
        PutBe16(br + 6, dpi);
        PutBe16(br + 8, dpi);
        return WriteChunkPrefix(pdev, sizeof descriptor + sizeof br + sizeof kNullSegment, true) &&
               WriteSpoolBytes(pdev, descriptor, sizeof descriptor) &&
               WriteSpoolBytes(pdev, br, sizeof br) &&
               WriteSpoolBytes(pdev, kNullSegment, sizeof kNullSegment);
    }
    const bool metrics = (pdev->fontFlags & kFontMetricsInChars) != 0;
    GtSegment gt;
    if (!BuildGtSegment(run->font, metrics ? GtTableSet::kMetricsInChars : GtTableSet::kNormal, &gt)
             .ok())
        return FALSE;
    const TtSink sink{SinkToSpool, pdev};
    const uint64_t total = sizeof descriptor + 6 + uint64_t{gt.dataLength};
    if (total <= kMaxFirstChunk) {
        if (!WriteChunkPrefix(pdev, DWORD(total), true) ||
            !WriteSpoolBytes(pdev, descriptor, sizeof descriptor) ||
            !WriteGtSegment(gt, sink, false))
            return FALSE;
        if (metrics && (!WriteChunkPrefix(pdev, sizeof kGcSegment, false) ||
                        !WriteSpoolBytes(pdev, kGcSegment, sizeof kGcSegment)))
            return FALSE;
        return WriteChunkPrefix(pdev, sizeof kNullSegment, false) &&
               WriteSpoolBytes(pdev, kNullSegment, sizeof kNullSegment);
    }
    return WriteChunkPrefix(pdev, sizeof descriptor, true) &&
           WriteSpoolBytes(pdev, descriptor, sizeof descriptor) && WriteGtSegment(gt, sink, true) &&
           WriteChunkPrefix(pdev, sizeof kNullSegment, true) &&
           WriteSpoolBytes(pdev, kNullSegment, sizeof kNullSegment);
}

void SetFaceName(FontDownloadRecord* rec, const IFIMETRICS* ifi) {
    if (!ifi || ifi->dpwszFaceName <= 0 || DWORD(ifi->dpwszFaceName) >= ifi->cjThis) return;
    const auto* base = reinterpret_cast<const BYTE*>(ifi);
    // The face name lies inside the metrics block: copy at most what is
    // there, so that a name without its zero is not read beyond the block.
    const size_t room = (ifi->cjThis - DWORD(ifi->dpwszFaceName)) / sizeof(WCHAR);
    WCHAR wide[32] = {};
    std::memcpy(wide, base + ifi->dpwszFaceName, std::min<size_t>(room, 31) * sizeof(WCHAR));
    ToAnsi(rec->faceName, wide, 32);
    rec->faceName[32] = 0;
}

FontDownloadRecord* ConsumerRecord(PdevContext* pdev, FONTOBJ* fo) {
    FontDownloadRecord* rec = RecordOf(fo->pvConsumer);
    return rec && rec->owner == pdev ? rec : nullptr;
}

BOOL OpenChar(PdevContext* pdev, const FontDownloadRecord* rec) {
    if (pdev->pdlTextFlags & kPdlCharOpen) return TRUE;
    if (!WriteFontName(pdev, rec, nullptr) || !EmitBytes(pdev, 1, kBeginChar)) return FALSE;
    pdev->pdlTextFlags |= kPdlCharOpen;
    return TRUE;
}

// CharCode, CharDataSize, ReadChar and the embedded data's length.
BOOL SendCharPrefix(PdevContext* pdev, WORD code, DWORD size) {
    Writer w(pdev);
    w.UInt16(code).Attr(kAttrCharCode);
    if (size < 0x10000) {
        w.UInt16(size);
    } else {
        w.Byte(pxl::kUInt32).Le32(size);
    }
    w.Attr(kAttrCharDataSize).Op(kReadChar).EmbeddedLength(size);
    return w.Send();
}

struct OutlineWalk {
    PdevContext* pdev;
    const FontDownloadRecord* rec;
    const TtFont* font;
    WORD code;
    DWORD bytes;
    bool send;
    bool failed;
};

bool SendOutlineGlyph(void* context, uint16_t glyph, int depth) {
    auto* w = static_cast<OutlineWalk*>(context);
    if (!w->send) return true;
    const bool metrics = (w->pdev->fontFlags & kFontMetricsInChars) != 0;
    TtGlyph located;
    if (!LocateGlyph(*w->font, glyph, &located).ok()) {
        w->failed = true;
        return false;
    }
    // A class-0 character cannot be empty: the printer has no character for
    // the code, prints nothing and the next glyph's spacing places the text.
    if (located.data.empty() && !metrics) return true;
    TtOutlineChar oc;
    if (!BuildOutlineChar(*w->font, glyph, metrics, &oc).ok()) {
        w->failed = true;
        return false;
    }
    const WORD code = depth == 0 ? w->code : glyph;
    if (!OpenChar(w->pdev, w->rec) || !SendCharPrefix(w->pdev, code, oc.readCharSize) ||
        !WriteSpoolBytes(w->pdev, oc.header.data(), oc.headerSize) ||
        (!oc.glyph.data.empty() &&
         !WriteSpoolBytes(w->pdev, oc.glyph.data.data(), DWORD(oc.glyph.data.size())))) {
        w->failed = true;
        return false;
    }
    w->bytes += oc.readCharSize;
    return true;
}

}  // namespace

LONG CeilHypot(LONG dx, LONG dy) {
    const uint64_t a = dx < 0 ? uint64_t(-int64_t{dx}) : uint64_t(dx);
    const uint64_t b = dy < 0 ? uint64_t(-int64_t{dy}) : uint64_t(dy);
    // In 64 bits: the sum of two squares below 2^62 each cannot wrap.
    const uint64_t sq = a * a + b * b;
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(sq)));
    while (r > 0 && (r - 1) * (r - 1) >= sq) --r;
    while (r * r < sq) ++r;
    return r > 0x7FFFFFFF ? 0x7FFFFFFF : LONG(r);
}

BOOL WriteFontName(PdevContext* pdev, const FontDownloadRecord* rec, const char* text) {
    char name[64];
    if (rec) {
        std::snprintf(name, sizeof name, "N%s:%u", rec->faceName, unsigned{rec->fontId});
        text = name;
    }
    if (!text) return FALSE;
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    Writer w(pdev);
    w.Byte(pxl::kUByteArray).Byte(pxl::kUInt16).Le16(DWORD(n));
    for (size_t i = 0; i < n; ++i) w.Byte(BYTE(text[i]));
    w.Attr(kAttrFontName);
    return w.Send();
}

FontDownloadRecord* FindFontDownload(PdevContext* pdev, TextRunState* run, FONTOBJ* fo) {
    if (!pdev->fontCache || !fo) return nullptr;
    const bool outline = run->textMode == kTextModeOutline;
    for (DWORD i = 0; i < pdev->fontCacheSize; ++i) {
        FontDownloadRecord* rec = Slot(pdev, i);
        if (!rec) continue;
        if (outline) {
            if (rec->fontKey != fo->iTTUniq || rec->outlineFont != 1) continue;
            int free = -1;
            bool listed = false;
            for (int k = 0; k < kFontUniqSlots && !listed; ++k) {
                if (rec->fontUniq[k] == fo->iUniq) listed = true;
                if (rec->fontUniq[k] == 0 && free < 0) free = k;
            }
            if (!listed) {
                if (free < 0) continue;
                rec->fontUniq[free] = fo->iUniq;
            }
        } else if (rec->outlineFont != 0 || rec->fontUniq[0] != fo->iUniq) {
            continue;
        }
        SetConsumer(fo, rec);
        rec->lastUsedPage = pdev->pageCount;
        return rec;
    }
    return nullptr;
}

BOOL AddFontToCache(PdevContext* pdev, FONTOBJ* fo, FontDownloadRecord* rec) {
    if (!pdev->fontCache || pdev->fontCacheSize == 0) return FALSE;
    rec->fontKey = fo->iTTUniq;
    rec->owner = pdev;
    rec->fontUniq[0] = fo->iUniq;
    rec->glyphsDownloaded = 0;
    rec->bytesDownloaded = 0;
    rec->lastUsedPage = pdev->pageCount;
    SetConsumer(fo, rec);
    DWORD slot = pdev->fontCacheSize;
    for (DWORD i = 0; i < pdev->fontCacheSize && slot == pdev->fontCacheSize; ++i)
        if (!Slot(pdev, i)) slot = i;
    if (slot == pdev->fontCacheSize) {
        slot = 0;
        for (DWORD i = 1; i < pdev->fontCacheSize; ++i) {
            const FontDownloadRecord* a = Slot(pdev, i);
            const FontDownloadRecord* b = Slot(pdev, slot);
            const bool better =
                a->lastUsedPage < b->lastUsedPage ||
                (a->lastUsedPage == b->lastUsedPage &&
                 (a->glyphsDownloaded > b->glyphsDownloaded ||
                  (a->glyphsDownloaded == b->glyphsDownloaded && a->fontId < b->fontId)));
            if (better) slot = i;
        }
        LeaveCache(pdev, slot);
    }
    Slot(pdev, slot) = rec;
    return TRUE;
}

BOOL DownloadFontHeader(PdevContext* pdev, FONTOBJ* fo, TextRunState* run, ULONG glyphsInRun) {
    const bool outline = run->textMode == kTextModeOutline;
    if (FontDownloadRecord* found = FindFontDownload(pdev, run, fo)) {
        if (!(pdev->fontFlags & kFontBigCache) || run->textMode != kTextModeBitmap ||
            found->outlineFont ||
            uint64_t{found->glyphsDownloaded} + glyphsInRun <= kBitmapFontCharacters)
            return TRUE;
        // A full bitmap font is replaced. The font object lets go of the
        // record before it is freed, so that a failure below leaves nothing
        // for DrvDestroyFont to free a second time.
        for (DWORD i = 0; i < pdev->fontCacheSize; ++i)
            if (Slot(pdev, i) == found) Slot(pdev, i) = nullptr;
        SendRemoveFont(pdev, found);
        if (fo->pvConsumer == found) fo->pvConsumer = nullptr;
        FreeRecord(found);
    }
    ULONG n = FONTOBJ_cGetAllGlyphHandles(fo, nullptr);
    if (!run->font.cmap.empty())
        if (const uint16_t top = MaxSymbolGlyph(run->font.cmap)) n = top;
    if (n < 1 || n > 0xFFFF) return FALSE;
    if (outline && !run->fontOpen) return FALSE;

    auto* rec = static_cast<FontDownloadRecord*>(GlobalAlloc(GPTR, sizeof(FontDownloadRecord)));
    if (!rec) return FALSE;
    rec->glyphsSent = static_cast<BYTE*>(GlobalAlloc(GPTR, n / 8 + 1));
    if (!rec->glyphsSent) {
        GlobalFree(rec);
        return FALSE;
    }
    rec->magic = kFontRecordMagic;
    rec->fontKey = fo->iTTUniq;
    rec->fontUniq[0] = fo->iUniq;
    rec->fontId = pdev->nextFontId++;
    SetFaceName(rec, run->ifiMetrics);

    const DWORD characters =
        (!outline && (pdev->fontFlags & kFontBigCache)) ? kBitmapFontCharacters : n;
    Writer start(pdev);
    start.UByte(0).Attr(kAttrFontFormat).Op(kBeginFontHeader);
    if (!WriteFontName(pdev, rec, nullptr) || !start.Send() ||
        !SendHeaderBody(pdev, run, outline, characters) || !EmitBytes(pdev, 1, kEndFontHeader)) {
        FreeRecord(rec);
        return FALSE;
    }
    rec->outlineFont = outline ? 1 : 0;
    rec->glyphCount = WORD(n);
    return AddFontToCache(pdev, fo, rec);
}

BOOL DownloadOutlineChar(PdevContext* pdev, FONTOBJ* fo, GLYPHPOS*, WORD code, TextRunState* run,
                         DWORD* bytesOut) {
    const FontDownloadRecord* rec = ConsumerRecord(pdev, fo);
    if (!rec || !run->fontOpen) return FALSE;
    // The whole tree is checked before the first byte goes out, so that a
    // damaged composite leaves no half-sent character behind.
    OutlineWalk walk{pdev, rec, &run->font, code, 0, false, false};
    if (!WalkGlyphTree(run->font, code, SendOutlineGlyph, &walk).ok()) return FALSE;
    walk.send = true;
    if (!WalkGlyphTree(run->font, code, SendOutlineGlyph, &walk).ok() || walk.failed) return FALSE;
    if (bytesOut) *bytesOut = walk.bytes;
    return TRUE;
}

BOOL DownloadBitmapChar(PdevContext* pdev, FONTOBJ* fo, GLYPHPOS* gp, WORD code, TextRunState* run,
                        DWORD* bytesOut) {
    const FontDownloadRecord* rec = ConsumerRecord(pdev, fo);
    if (!rec) return FALSE;
    HGLYPH handle = gp && gp->hg ? gp->hg : code;
    GLYPHDATA* gd = nullptr;
    if (FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &handle, reinterpret_cast<PVOID*>(&gd)) != 1 ||
        !gd || !gd->gdf.pgb)
        return FALSE;
    const GLYPHBITS* gb = gd->gdf.pgb;
    const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
    if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFF) return FALSE;
    LONG k = 0;
    if (run->boldSimulation) {
        k = run->boldOffset;
        if (k <= 0) {
            const LONG divisor = LONG(pdev->devmode.dm.dmPrintQuality) * 42 / 300;
            if (divisor <= 0) return FALSE;
            k = cy / divisor;
        }
    }
    const int64_t width = int64_t{cx} + k;
    const int64_t left = gb->ptlOrigin.x, top = -int64_t{gb->ptlOrigin.y};
    if (width > 0xFFFF || left < -0x8000 || left > 0x7FFF || top < -0x8000 || top > 0x7FFF)
        return FALSE;
    const bool byteRows = (pdev->fontFlags & kFontByteRows) != 0;
    const DWORD rowBytes = byteRows ? DWORD((width + 7) / 8) : DWORD((width + 31) / 32 * 4);
    const DWORD widthField = byteRows ? DWORD(width) : rowBytes * 8;
    if (widthField > 0xFFFF) return FALSE;
    const DWORD size = rowBytes * DWORD(cy) + 10;

    BYTE header[10] = {0, 0};
    PutBe16(header + 2, DWORD(left));
    PutBe16(header + 4, DWORD(top));
    PutBe16(header + 6, widthField);
    PutBe16(header + 8, DWORD(cy));
    BYTE* row = static_cast<BYTE*>(GlobalAlloc(GPTR, rowBytes + 1));
    if (!row) return FALSE;
    BOOL ok = OpenChar(pdev, rec) && SendCharPrefix(pdev, code, size) &&
              WriteSpoolBytes(pdev, header, sizeof header);
    // Rows are read within the glyph's own (cx + 7) / 8 bytes; everything
    // beyond the glyph's width is zero.
    const DWORD srcBytes = DWORD(cx + 7) / 8;
    const LONG shifts = std::min<LONG>(k, 8);
    for (LONG y = 0; ok && y < cy; ++y) {
        std::memset(row, 0, rowBytes + 1);
        const BYTE* src = gb->aj + size_t(y) * srcBytes;
        for (DWORD i = 0; i < srcBytes; ++i) row[i] = src[i];
        if (cx % 8) row[srcBytes - 1] &= BYTE(0xFF << (8 - cx % 8));
        if (shifts > 0) {
            BYTE* wide = row + 0;
            // OR of the row shifted right by 1..shifts pixels, from the end
            // so that every shift reads the unshifted bytes.
            for (LONG i = LONG(rowBytes) - 1; i >= 0; --i) {
                BYTE v = wide[i];
                for (LONG s = 1; s <= shifts; ++s) {
                    const unsigned pair =
                        (unsigned(i > 0 ? wide[i - 1] : 0) << 8) | unsigned(wide[i]);
                    v |= BYTE(pair >> s);
                }
                wide[i] = v;
            }
        }
        ok = WriteSpoolBytes(pdev, row, rowBytes);
    }
    GlobalFree(row);
    if (!ok) return FALSE;
    if (bytesOut) *bytesOut = size;
    return TRUE;
}

BOOL DownloadRunCharacters(PdevContext* pdev, FONTOBJ* fo, TextRunState* run, ULONG count,
                           GLYPHPOS* glyphs, const GlyphCodeEntry* codes) {
    FontDownloadRecord* rec = ConsumerRecord(pdev, fo);
    if (!rec) return FALSE;
    BOOL ok = TRUE;
    for (ULONG i = 0; ok && i < count; ++i) {
        if (codes[i].visibility == 2) continue;
        const WORD code = codes[i].code;
        const bool known = code <= rec->glyphCount;
        if (known && (rec->glyphsSent[code / 8] & (1u << (code & 7)))) continue;
        ++rec->glyphsDownloaded;
        DWORD bytes = 0;
        ok = rec->outlineFont ? DownloadOutlineChar(pdev, fo, &glyphs[i], code, run, &bytes)
                              : DownloadBitmapChar(pdev, fo, &glyphs[i], code, run, &bytes);
        rec->bytesDownloaded += bytes;
        if (ok && known) rec->glyphsSent[code / 8] |= BYTE(1u << (code & 7));
    }
    if (pdev->pdlTextFlags & kPdlCharOpen) {
        pdev->pdlTextFlags &= ~kPdlCharOpen;
        if (!EmitBytes(pdev, 1, kEndChar)) ok = FALSE;
    }
    return ok;
}

BOOL SelectFont(PdevContext* pdev, const FontDownloadRecord* rec, const char* name, LONG size,
                WORD symbolSet) {
    char face[51] = {};
    std::snprintf(face, sizeof face, "%s", rec ? rec->faceName : (name ? name : ""));
    const WORD id = rec ? rec->fontId : 0;
    if ((pdev->pdlTextFlags & kPdlFontSelected) && pdev->pdlFontSize == size &&
        pdev->pdlFontId == id && pdev->pdlSymbolSet == symbolSet &&
        std::strcmp(pdev->pdlFontName, face) == 0)
        return TRUE;
    if (!WriteFontName(pdev, rec, name)) return FALSE;
    Writer w(pdev);
    float f = static_cast<float>(size);
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    w.Byte(0xC5).Le32(bits).Attr(kAttrCharSize);
    w.UInt16(symbolSet).Attr(kAttrSymbolSet).Op(kSetFont);
    if (!w.Send()) return FALSE;
    std::memcpy(pdev->pdlFontName, face, sizeof face);
    pdev->pdlFontId = id;
    pdev->pdlFontSize = size;
    pdev->pdlSymbolSet = symbolSet;
    pdev->pdlTextFlags |= kPdlFontSelected;
    return TRUE;
}

void RemoveBitmapFontDownloads(PdevContext* pdev) {
    if (!(pdev->fontFlags & kFontBigCache)) return;
    for (DWORD i = 0; pdev->fontCache && i < pdev->fontCacheSize; ++i)
        if (Slot(pdev, i) && !Slot(pdev, i)->outlineFont) LeaveCache(pdev, i);
}

void RemoveAgedFontDownloads(PdevContext* pdev) {
    if (pdev->pageCount <= 2) return;
    for (DWORD i = 0; pdev->fontCache && i < pdev->fontCacheSize; ++i) {
        const FontDownloadRecord* rec = Slot(pdev, i);
        if (rec && (rec->lastUsedPage <= pdev->pageCount - 2 || rec->glyphsDownloaded >= 256 ||
                    rec->bytesDownloaded >= 153600))
            LeaveCache(pdev, i);
    }
}

void RemoveAllFontDownloads(PdevContext* pdev) {
    for (DWORD i = 0; pdev->fontCache && i < pdev->fontCacheSize; ++i)
        if (Slot(pdev, i)) LeaveCache(pdev, i);
}

void ForgetFontDownloads(PdevContext* pdev) {
    for (DWORD i = 0; pdev->fontCache && i < pdev->fontCacheSize; ++i) {
        if (FontDownloadRecord* rec = Slot(pdev, i)) {
            Slot(pdev, i) = nullptr;
            rec->owner = nullptr;
            FreeIfUnused(rec);
        }
    }
}

void MoveFontDownloads(PdevContext* from, PdevContext* to) {
    to->nextFontId = from->nextFontId;
    if (!from->fontCache || !to->fontCache) return;
    const DWORD n = std::min(from->fontCacheSize, to->fontCacheSize);
    for (DWORD i = 0; i < n; ++i) {
        FontDownloadRecord* rec = Slot(from, i);
        // A font the new context already holds in that slot stays its own.
        if (!rec || Slot(to, i)) continue;
        Slot(from, i) = nullptr;
        if (rec->owner) rec->owner = to;
        Slot(to, i) = rec;
    }
}

void APIENTRY DrvDestroyFont(FONTOBJ* fo) {
    if (!fo) return;
    FontDownloadRecord* rec = RecordOf(fo->pvConsumer);
    if (!rec) return;
    fo->pvConsumer = nullptr;
    if (rec->outlineFont) {
        for (ULONG& u : rec->fontUniq)
            if (u == fo->iUniq) u = 0;
        if (Listed(rec)) return;
    }
    if (PdevContext* owner = rec->owner) {
        for (DWORD i = 0; owner->fontCache && i < owner->fontCacheSize; ++i)
            if (Slot(owner, i) == rec) Slot(owner, i) = nullptr;
        SendRemoveFont(owner, rec);
    }
    FreeRecord(rec);
}

}  // namespace pclscript
