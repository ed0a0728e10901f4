// Enhanced metafiles: the structure check, playback record by record with
// the handle table, the frame mapped onto the destination rectangle, and
// recording DCs. Metafiles come from outside: every record is checked
// against its own size before a field is read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "internal.h"
#include "winplat/gdi_testing.h"

namespace winplat::gdi {
namespace {

// Bounds-checked view of one record.
struct Rec {
    // The view does not own its bytes: p must stay valid for as long as the Rec is used, and n is
    // the record's full size, its 8-byte type and size prefix included.
    const BYTE* p;
    size_t n;
    // Copies a field out with memcpy, so off need not be aligned for T. On a field that does not
    // fit, v keeps its earlier value and the result is false.
    template <typename T>
    bool Get(size_t off, T& v) const {
        // The first test keeps n - off from wrapping. With n = 12, a 4-byte field fits at offset 8
        // but not at 10, where just 2 bytes are left.
        if (off > n || n - off < sizeof(T)) return false;
        std::memcpy(&v, p + off, sizeof(T));
        return true;
    }
    // Takes bytes as 64 bits so that callers can pass count times element size without the product
    // wrapping in 32 bits. It only checks the range and reads nothing.
    bool Has(size_t off, uint64_t bytes) const { return off <= n && bytes <= n - off; }
};

// Fixed part of the records the player reads.
size_t MinSize(DWORD type) {
    // The sizes include the 8-byte type and size prefix. EMR_MOVETOEX is 8 + two LONGs = 16; the
    // point records are 8 + 16 for the bounds + 4 for the count = 28, which is where PlayOne
    // starts reading points. A new fixed-offset read in PlayOne needs its end covered here. Types
    // not listed need just the prefix.
    switch (type) {
        case EMR_HEADER:
            return 88;
        case EMR_POLYBEZIER:
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO:
        case EMR_POLYBEZIER16:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16:
        case EMR_POLYDRAW:
        case EMR_POLYDRAW16:
            return 28;
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON:
        case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYGON16:
            return 32;
        case EMR_SETWINDOWEXTEX:
        case EMR_SETWINDOWORGEX:
        case EMR_SETVIEWPORTEXTEX:
        case EMR_SETVIEWPORTORGEX:
        case EMR_SETBRUSHORGEX:
        case EMR_OFFSETCLIPRGN:
        case EMR_MOVETOEX:
        case EMR_LINETO:
            return 16;
        case EMR_SETMAPMODE:
        case EMR_SETBKMODE:
        case EMR_SETPOLYFILLMODE:
        case EMR_SETROP2:
        case EMR_SETSTRETCHBLTMODE:
        case EMR_SETTEXTALIGN:
        case EMR_SETTEXTCOLOR:
        case EMR_SETBKCOLOR:
        case EMR_RESTOREDC:
        case EMR_SELECTOBJECT:
        case EMR_DELETEOBJECT:
        case EMR_SETARCDIRECTION:
        case EMR_SETMITERLIMIT:
        case EMR_SELECTCLIPPATH:
        case EMR_GDICOMMENT:
            return 12;
        case EMR_EXCLUDECLIPRECT:
        case EMR_INTERSECTCLIPRECT:
        case EMR_SCALEVIEWPORTEXTEX:
        case EMR_SCALEWINDOWEXTEX:
        case EMR_ELLIPSE:
        case EMR_RECTANGLE:
        case EMR_FILLPATH:
        case EMR_STROKEANDFILLPATH:
        case EMR_STROKEPATH:
            return 24;
        case EMR_SETWORLDTRANSFORM:
            return 32;
        case EMR_MODIFYWORLDTRANSFORM:
            return 36;
        case EMR_CREATEPEN:
            return 28;
        case EMR_CREATEBRUSHINDIRECT:
            return 24;
        case EMR_ANGLEARC:
            return 28;
        case EMR_ROUNDRECT:
            return 32;
        case EMR_ARC:
        case EMR_CHORD:
        case EMR_PIE:
        case EMR_ARCTO:
            return 40;
        case EMR_SETPIXELV:
            return 20;
        case EMR_FILLRGN:
            return 32;
        case EMR_FRAMERGN:
            return 40;
        case EMR_INVERTRGN:
        case EMR_PAINTRGN:
            return 28;
        case EMR_EXTSELECTCLIPRGN:
            return 16;
        case EMR_BITBLT:
            return 100;
        case EMR_STRETCHBLT:
        case EMR_ALPHABLEND:
        case EMR_TRANSPARENTBLT:
            return 108;
        case EMR_MASKBLT:
            return 128;
        case EMR_SETDIBITSTODEVICE:
            return 76;
        case EMR_STRETCHDIBITS:
            return 80;
        case EMR_EXTCREATEFONTINDIRECTW:
            return 12 + sizeof(LOGFONTW);
        case EMR_EXTTEXTOUTA:
        case EMR_EXTTEXTOUTW:
            return 76;
        case EMR_CREATEMONOBRUSH:
        case EMR_CREATEDIBPATTERNBRUSHPT:
            return 32;
        case EMR_EXTCREATEPEN:
            return 52;
        case EMR_GRADIENTFILL:
            return 36;
        default:
            return 8;
    }
}

// What CheckStructure hands back: the header, with fields the data lacks set to zero, and the
// offset just past the last record it accepted, counted from the start of the data.
struct Header {
    ENHMETAHEADER h{};
    size_t end = 0;
};

// Walks the records from the header on, looking at types and sizes but not at the fields inside.
// Stops after EMR_EOF, leaving what follows unchecked, and also accepts a file without one if its
// last record ends exactly at the end. offset, why and out may each be null; out is written on
// success alone.
bool CheckStructure(const BYTE* data, size_t size, size_t* offset, std::string* why, Header* out) {
    auto fail = [&](size_t off, const char* w) {
        if (offset) *offset = off;
        if (why) *why = w;
        return false;
    };
    if (!data || size < 88) return fail(0, "too short for a header");
    ENHMETAHEADER h{};
    // The data may be shorter than the structure, since 88 bytes are enough for a header, so the
    // copy is capped at size.
    std::memcpy(&h, data, std::min(size, sizeof h));
    if (h.iType != EMR_HEADER || h.dSignature != ENHMETA_SIGNATURE)
        return fail(0, "not an enhanced metafile");
    // The size must be a multiple of 4 like that of the other records, so that the first record
    // after the header starts on a 4-byte offset.
    if (h.nSize < 88 || h.nSize > size || h.nSize % 4) return fail(0, "bad header size");
    // With a short header the copy above also took in bytes of the next record. Clearing them
    // makes the missing fields read as zero: for an 88-byte header in a 108-byte structure the
    // last 20 bytes go, the micrometre size among them.
    if (h.nSize < sizeof h)
        std::memset(reinterpret_cast<BYTE*>(&h) + h.nSize, 0, sizeof h - h.nSize);
    // The header's own byte count is used when it ends the walk earlier than the data does. A
    // count larger than the data, or smaller than the header, is ignored.
    size_t end = size;
    if (h.nBytes >= h.nSize && h.nBytes < size) end = h.nBytes;
    size_t off = h.nSize;
    while (off < end) {
        if (end - off < 8) return fail(off, "record header cut short");
        DWORD type, n;
        std::memcpy(&type, data + off, 4);
        std::memcpy(&n, data + off + 4, 4);
        // A size of at least 8 means the walk moves forward on each turn, so a zero size cannot
        // loop for ever. Multiples of 4 also let EnumEnhMetaFile copy a record into whole 32-bit
        // words.
        if (n < 8 || n % 4) return fail(off, "bad record size");
        // Compared with the room left instead of adding n to off, so a huge n cannot wrap past the
        // test.
        if (n > end - off) return fail(off, "record runs past the end of the file");
        if (n < MinSize(type)) return fail(off, "record too short for its type");
        off += n;
        if (type == EMR_EOF) break;
    }
    // off now stands behind the EMR_EOF record, or at end if there was none. EnumEnhMetaFile uses
    // it as the limit of its own walk.
    if (out) {
        out->h = h;
        out->end = off;
    }
    return true;
}

// The recorders that have written at least one record and are still alive. The set is allocated
// once and not freed, so it can still be used by a recorder destroyed during program exit. Hold
// g_recLock while touching it.
std::set<Recorder*>& Recorders() {
    static auto* s = new std::set<Recorder*>;
    return *s;
}
// Guards the set of recorders, not the contents of a recorder. It is not recursive, so do not call
// Record or destroy a Recorder while holding it.
std::mutex g_recLock;

}  // namespace

// ---------------------------------------------------------------------------
// Recording

Recorder::~Recorder() {
    // Erasing a recorder that never wrote a record, and so never joined the set, does nothing.
    std::lock_guard<std::mutex> g(g_recLock);
    Recorders().erase(this);
}

// Appends one record. body holds what follows the type and size, and n is its length without
// padding. Five bytes are padded to 8, giving a record of 16 bytes.
void Recorder::Record(DWORD type, const void* body, size_t n) {
    {
        // Joining the set again on later records has no effect. As Index fills a slot only after
        // recording, a recorder with objects in its slots is in the set and hears of their
        // deletion. The block ends the lock before the buffer grows.
        std::lock_guard<std::mutex> g(g_recLock);
        Recorders().insert(this);
    }
    size_t padded = (n + 3) & ~size_t{3};
    EMR e{type, static_cast<DWORD>(8 + padded)};
    size_t at = body_.size();
    // The new bytes are zeroed, so the padding after the body holds zeros and not leftover memory.
    body_.resize(at + 8 + padded, 0);
    std::memcpy(body_.data() + at, &e, 8);
    // body may be null when n is 0, as for records that consist of the prefix alone.
    if (n) std::memcpy(body_.data() + at + 8, body, n);
    ++records_;
}

// Grows the recorded bounds to take in r. A rectangle with its edges the wrong way round is
// ignored, while one with equal edges counts, so a single point still adds to the bounds.
void Recorder::Bound(const RECTL& r) {
    if (r.left > r.right || r.top > r.bottom) return;
    // Left greater than right marks bounds that are still empty. The first rectangle replaces
    // them, as a merge would mix the marker's own coordinates into the result.
    if (bounds_.left > bounds_.right) {
        bounds_ = r;
        return;
    }
    bounds_.left = std::min(bounds_.left, r.left);
    bounds_.top = std::min(bounds_.top, r.top);
    bounds_.right = std::max(bounds_.right, r.right);
    bounds_.bottom = std::max(bounds_.bottom, r.bottom);
}

// Adds a box around each point, pad wide on either side: the point (10, 20) with a pad of 2 adds
// 8, 18, 12, 22. The points must be in the same device units as bounds_.
void Recorder::BoundPoints(const std::vector<Pt>& pts, double pad) {
    for (const Pt& p : pts)
        Bound(RECTL{
            DeviceLong(p.x - pad, Rounding::Truncate), DeviceLong(p.y - pad, Rounding::Truncate),
            DeviceLong(p.x + pad, Rounding::Truncate), DeviceLong(p.y + pad, Rounding::Truncate)});
}

// Gives the handle table index under which the picture knows h, writing the creation record the
// first time the object is used. Returns 0 for a handle that is not found or not a pen, brush or
// font. The caller must use the index after this call, so that creation precedes selection in the
// stream.
DWORD Recorder::Index(HGDIOBJ h) {
    // Matches on the handle value alone. That holds because Deleted empties the slot when the
    // object goes; otherwise a new object given the same handle value would be taken for the old
    // one.
    for (size_t i = 1; i < slots_.size(); ++i)
        if (slots_[i] == h) return static_cast<DWORD>(i);
    auto o = Lookup(h);
    if (!o) return 0;
    // Takes the lowest free slot from 1 on, since 0 stands for the metafile itself during
    // playback. With slots null, A, null, B the answer is 2. slots_ must already contain its slot
    // 0, or the growth test below would not match.
    size_t idx = 1;
    while (idx < slots_.size() && slots_[idx]) ++idx;
    // The vector grows but does not shrink, so its final size covers the highest index used and
    // Finish can write it as the handle count.
    if (idx == slots_.size()) slots_.push_back(nullptr);
    DWORD ih = static_cast<DWORD>(idx);
    switch (o->kind) {
        case Kind::Pen: {
            auto* p = static_cast<PenObj*>(o.get());
            if (p->ext) {
                // The body is 4 bytes of index, 16 for the four bitmap offsets and sizes, which
                // are zero here, and 24 of pen data, 44 in all, followed by the dash lengths. With
                // the 8-byte prefix the dashes start at 52, where PlayOne reads them.
                std::vector<BYTE> b(4 + 16 + 24 + 4 * p->dashes.size());
                DWORD v[11] = {ih,
                               0,
                               0,
                               0,
                               0,
                               p->style,
                               static_cast<DWORD>(p->width),
                               p->brushStyle,
                               p->color,
                               p->hatch,
                               static_cast<DWORD>(p->dashes.size())};
                std::memcpy(b.data(), v, 44);
                if (!p->dashes.empty())
                    std::memcpy(b.data() + 44, p->dashes.data(), 4 * p->dashes.size());
                Record(EMR_EXTCREATEPEN, b.data(), b.size());
            } else {
                // The width is stored as a point whose y is zero. PlayOne takes the x at offset
                // 16, skips the y and reads the colour at 24.
                DWORD v[5] = {ih, p->style, static_cast<DWORD>(p->width), 0, p->color};
                Record(EMR_CREATEPEN, v, sizeof v);
            }
            break;
        }
        case Kind::Brush: {
            auto* b = static_cast<BrushObj*>(o.get());
            // A brush with a pattern is written as a 32-bit bitmap. The header starts at 8 + 24 =
            // 32 and, being 40 bytes long, puts the pixels at 72; a 2 by 2 pattern adds 16 bytes
            // of them.
            if (b->pw > 0 && b->ph > 0) {
                // Offsets count from the record's start, its type and size
                // included.
                DWORD hdr[6] = {ih,
                                DIB_RGB_COLORS,
                                8 + 6 * sizeof(DWORD),
                                sizeof(BITMAPINFOHEADER),
                                8 + 6 * sizeof(DWORD) + sizeof(BITMAPINFOHEADER),
                                static_cast<DWORD>(b->pw * b->ph * 4)};
                std::vector<BYTE> body(sizeof hdr + sizeof(BITMAPINFOHEADER) + hdr[5]);
                std::memcpy(body.data(), hdr, sizeof hdr);
                // The negative height marks the rows as stored from the top down, so the pattern
                // is written in its own order.
                BITMAPINFOHEADER bih{
                    sizeof(BITMAPINFOHEADER), b->pw, -b->ph, 1, 32, BI_RGB, hdr[5], 0, 0, 0, 0};
                std::memcpy(body.data() + sizeof hdr, &bih, sizeof bih);
                // The body has room for pw times ph pixels, so the pattern must not hold more than
                // that.
                for (size_t i = 0; i < b->pattern.size(); ++i) {
                    uint32_t c = b->pattern[i];
                    // In a mono brush a nonzero entry becomes white and zero becomes black, the
                    // two colours that the mono branch in PlayOne also uses for its table.
                    if (b->mono) c = c ? 0xFFFFFF : 0;
                    // Swaps red and blue: a COLORREF keeps red in its low byte, a 32-bit bitmap
                    // pixel keeps blue there. Pure red, 0x0000FF, becomes 0xFF0000, and green
                    // stays in place.
                    uint32_t px = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
                    std::memcpy(body.data() + sizeof hdr + sizeof bih + 4 * i, &px, 4);
                }
                Record(b->mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT, body.data(),
                       body.size());
            } else {
                DWORD v[4] = {ih, b->style, b->color, b->hatch};
                Record(EMR_CREATEBRUSHINDIRECT, v, sizeof v);
            }
            break;
        }
        case Kind::Font: {
            auto* f = static_cast<FontObj*>(o.get());
            // The index is followed by a fixed 320-byte area in which only the LOGFONTW at the
            // front is filled. The rest stays zero, and PlayOne reads back just the LOGFONTW at
            // offset 12.
            std::vector<BYTE> b(4 + 320, 0);
            std::memcpy(b.data(), &ih, 4);
            std::memcpy(b.data() + 4, &f->lf, sizeof(LOGFONTW));
            Record(EMR_EXTCREATEFONTINDIRECTW, b.data(), b.size());
            break;
        }
        default:
            // No record was written and the slot is still null, so the next object can take it.
            return 0;
    }
    // Filled last, once the creation record is in the stream.
    slots_[idx] = h;
    return ih;
}

// Writes the delete record and frees the slot for reuse by Index. A handle this recorder never
// used matches no slot and writes nothing.
void Recorder::Deleted(HGDIOBJ h) {
    for (size_t i = 1; i < slots_.size(); ++i)
        if (slots_[i] == h) {
            DWORD ih = static_cast<DWORD>(i);
            Record(EMR_DELETEOBJECT, &ih, 4);
            slots_[i] = nullptr;
        }
}

// Tells the recorders that an object is going away, so that none keeps a slot for a handle value
// that may be used again.
void RecorderDeleted(HGDIOBJ h) {
    std::vector<Recorder*> all;
    {
        // The list is copied under the lock and walked after its release, because Deleted calls
        // Record, which takes the same lock and would deadlock.
        std::lock_guard<std::mutex> g(g_recLock);
        all.assign(Recorders().begin(), Recorders().end());
    }
    for (Recorder* r : all) r->Deleted(h);
}

// Ends the recording and returns the complete file: header, padded description, then the records.
// Call it once, since it appends an end record to body_ each time. frame, if given, is in
// hundredths of a millimetre; without one the frame is worked out from the recorded bounds.
std::vector<uint8_t> Recorder::Finish(const RECTL* frame, const std::u16string& description) {
    // No palette entries, the offset 16 at which they would begin, and the record's own size
    // repeated at its end: 8 + 12 = 20. It goes in before the header is filled, so the byte and
    // record counts include it.
    DWORD eof[3] = {0, 16, 20};
    Record(EMR_EOF, eof, sizeof eof);
    ENHMETAHEADER h{};
    h.iType = EMR_HEADER;
    // Two bytes a character plus a terminator, rounded up to 4: three characters need 8 bytes,
    // four need 10 and take 12.
    size_t descBytes = ((description.size() + 1) * 2 + 3) & ~size_t{3};
    h.nSize = static_cast<DWORD>(sizeof h + (description.empty() ? 0 : descBytes));
    // When nothing was bounded, the header gets a fixed empty rectangle and not the recorder's
    // internal marker.
    h.rclBounds = bounds_.left > bounds_.right ? RECTL{0, 0, -1, -1} : bounds_;
    // Pixels per millimetre from dots per inch: 96 dpi gives about 3.78.
    double pxPerMmX = dc_->dpiX / 25.4, pxPerMmY = dc_->dpiY / 25.4;
    if (frame) {
        h.rclFrame = *frame;
    } else {
        const RECTL& b = h.rclBounds;
        // Pixels to hundredths of a millimetre: at 96 dpi, a bound at 96 pixels is one inch, or
        // about 2540 units.
        h.rclFrame =
            RECTL{LogicalLong(b.left * 100 / pxPerMmX), LogicalLong(b.top * 100 / pxPerMmY),
                  LogicalLong(b.right * 100 / pxPerMmX), LogicalLong(b.bottom * 100 / pxPerMmY)};
    }
    h.dSignature = ENHMETA_SIGNATURE;
    h.nVersion = 0x10000;
    h.nBytes = static_cast<DWORD>(h.nSize + body_.size());
    // The header is a record too, but it is not written through Record, so it is added here.
    h.nRecords = records_ + 1;
    // The field has 16 bits, so a larger table is capped at 65535.
    h.nHandles = static_cast<WORD>(std::min<size_t>(slots_.size(), 0xFFFF));
    // The length counts the terminating null. It is not copied below, but comes from the zeroed
    // bytes of out.
    h.nDescription = description.empty() ? 0 : static_cast<DWORD>(description.size() + 1);
    h.offDescription = description.empty() ? 0 : sizeof h;
    h.szlDevice = SIZEL{dc_->width, dc_->height};
    h.szlMillimeters = SIZEL{LogicalLong(HorzSizeMm(*dc_)), LogicalLong(VertSizeMm(*dc_))};
    h.szlMicrometers =
        SIZEL{LogicalLong(HorzSizeMm(*dc_) * 1000), LogicalLong(VertSizeMm(*dc_) * 1000)};
    std::vector<uint8_t> out(h.nSize, 0);
    std::memcpy(out.data(), &h, sizeof h);
    if (!description.empty())
        std::memcpy(out.data() + sizeof h, description.data(), description.size() * 2);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

// ---------------------------------------------------------------------------
// Playback

namespace {

// What playing a record needs. dc is the object behind hdc and is kept alive by the shared pointer
// for the duration. ht belongs to the caller and must have nh entries, of which entry 0 is the
// metafile.
struct Play {
    HDC hdc;
    std::shared_ptr<DCObj> dc;
    HANDLETABLE* ht;
    UINT nh;
};

// Finds the object for an index in a record. With the high bit set, the low 31 bits are a stock
// object number, so 0x80000007 is Stock(7), the black pen. Index 0, which is the metafile's own
// entry, and indexes outside the table give null.
HGDIOBJ Slot(const Play& pl, DWORD ih) {
    if (ih & ENHMETA_STOCK_OBJECT) return Stock(static_cast<int>(ih & 0x7FFFFFFF));
    if (ih == 0 || ih >= pl.nh) return nullptr;
    return pl.ht->objectHandle[ih];
}

// Lets go of the object in a slot: the DC selects its default first.
void FreeSlot(Play& pl, DWORD ih) {
    if (ih == 0 || ih >= pl.nh || !pl.ht->objectHandle[ih]) return;
    HGDIOBJ h = pl.ht->objectHandle[ih];
    if (pl.dc) {
        if (pl.dc->st.pen == h) SelectObject(pl.hdc, Stock(BLACK_PEN));
        if (pl.dc->st.brush == h) SelectObject(pl.hdc, Stock(WHITE_BRUSH));
        if (pl.dc->st.font == h) SelectObject(pl.hdc, Stock(SYSTEM_FONT));
    }
    DeleteObject(h);
    // Cleared so that EnumEnhMetaFile does not delete the object a second time when it empties the
    // table at the end.
    pl.ht->objectHandle[ih] = nullptr;
}

// Takes over h in every case: it goes into the slot, or is deleted here if the index is 0 or out
// of range, so the callers have nothing to clean up. Returns false for a null h, which lets them
// pass the result of a create call straight in.
bool Store(Play& pl, DWORD ih, HGDIOBJ h) {
    if (!h) return false;
    if (ih == 0 || ih >= pl.nh) {
        DeleteObject(h);
        return false;
    }
    // A picture may create an object at an index still in use. The old one is released first, or
    // it would be lost without being deleted.
    FreeSlot(pl, ih);
    pl.ht->objectHandle[ih] = h;
    return true;
}

// Reads count points stored as P, either 16-bit or 32-bit pairs, and widens them to POINT.
template <typename P>
bool ReadPoints(const Rec& r, size_t off, DWORD count, std::vector<POINT>& out) {
    // Checked before the resize, so the count cannot ask for more memory than the bytes in the
    // record account for. The product is formed in 64 bits: 0xFFFFFFFF points of 4 bytes would
    // wrap in 32.
    if (!r.Has(off, static_cast<uint64_t>(count) * sizeof(P))) return false;
    out.resize(count);
    for (DWORD i = 0; i < count; ++i) {
        P p;
        std::memcpy(&p, r.p + off + i * sizeof(P), sizeof(P));
        out[i] = POINT{p.x, p.y};
    }
    return true;
}

// A region from RGNDATA in reference device units, mapped to the DC's pixels.
bool ReadRegion(const Play& pl, const Rec& r, size_t off, DWORD cb, Region& out) {
    if (!r.Has(off, cb) || cb < sizeof(RGNDATAHEADER)) return false;
    RGNDATAHEADER rh;
    std::memcpy(&rh, r.p + off, sizeof rh);
    // Divides the room left by the size of a rectangle instead of multiplying nCount, which could
    // wrap. The order of the tests matters: dwSize must be known not to exceed cb before it is
    // subtracted.
    if (rh.dwSize < sizeof rh || rh.dwSize > cb || rh.nCount > (cb - rh.dwSize) / sizeof(RECTL))
        return false;
    out.clear();
    // The play matrix alone is applied, not the world or window mapping, because the rectangles
    // are already in the reference device's units.
    Mat m = pl.dc ? pl.dc->play : Mat{};
    for (DWORD i = 0; i < rh.nCount; ++i) {
        RECTL rc;
        std::memcpy(&rc, r.p + off + rh.dwSize + i * sizeof(RECTL), sizeof rc);
        double x0, y0, x1, y1;
        m.Apply(rc.left, rc.top, x0, y0);
        m.Apply(rc.right, rc.bottom, x1, y1);
        // The corners are sorted after mapping, as playing into a mirrored rectangle swaps them: a
        // scale of -1 turns 10 to 20 into -10 to -20. Rectangles that shrink to nothing are
        // dropped below.
        RECTL d{DeviceLong(std::min(x0, x1)), DeviceLong(std::min(y0, y1)),
                DeviceLong(std::max(x0, x1)), DeviceLong(std::max(y0, y1))};
        if (d.left < d.right && d.top < d.bottom) out.push_back(d);
    }
    out = Normalize(out);
    return true;
}

// A DIB inside a record.
bool ReadDib(const Rec& r, DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits, DWORD usage,
             Dib& d) {
    // The header and the pixels are each checked against the record, since their offsets are
    // independent of one another.
    if (!r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits) || cbBmi < sizeof(BITMAPINFOHEADER))
        return false;
    // Copied so the header is aligned and its colour table read in place.
    std::vector<uint64_t> bmi((cbBmi + 7) / 8);
    std::memcpy(bmi.data(), r.p + offBmi, cbBmi);
    // A usage other than DIB_PAL_COLORS is read as plain RGB.
    return DecodeDib(reinterpret_cast<const BITMAPINFO*>(bmi.data()), cbBmi, r.p + offBits, cbBits,
                     usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS, d);
}

// A memory DC over a 32-bit DIB section holding the image, for the blits that need a source DC.
struct TempDC {
    // All three stay null if the bitmap cannot be made, so callers test dc before using it.
    HDC dc = nullptr;
    HGDIOBJ bm = nullptr, old = nullptr;
    explicit TempDC(const Dib& d) {
        BITMAPINFO bi{};
        bi.bmiHeader =
            BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), d.w, -d.h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bm) return;
        std::memcpy(bits, d.px.data(), d.px.size() * 4);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bm);
    }
    ~TempDC() {
        // The old bitmap goes back first and the DC is deleted next, so that bm is no longer
        // selected anywhere when it is deleted.
        if (dc) {
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        if (bm) DeleteObject(bm);
    }
};

// Plays one record on the DC. FALSE means that the record is malformed or the drawing call failed;
// PlayProc ignores it and goes on with the next. Offsets count from the start of the record, so
// the first field after the prefix is at 8.
BOOL PlayOne(Play& pl, const Rec& r) {
    DWORD type;
    // PlayEnhMetaFileRecord can be called with records that CheckStructure has not seen, so the
    // minimum size is tested here as well. After it, the fixed offsets read below lie inside the
    // record; counts and offsets found in the data still need their own test.
    if (!r.Get(0, type) || r.n < MinSize(type)) return FALSE;
    HDC hdc = pl.hdc;
    DCObj* dc = pl.dc.get();
    // Gives 0 for a field outside the record.
    auto d32 = [&](size_t off) {
        DWORD v = 0;
        r.Get(off, v);
        return v;
    };
    auto l32 = [&](size_t off) { return static_cast<LONG>(d32(off)); };
    switch (type) {
        case EMR_HEADER:
        case EMR_EOF:
        case EMR_GDICOMMENT:  // EMF+ and other comments: the plain records stand for them
            return TRUE;
        case EMR_POLYBEZIER:
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO:
        case EMR_POLYBEZIER16:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16: {
            DWORD n = d32(24);
            std::vector<POINT> pts;
            // Relies on the 16-bit types being numbered after the 32-bit ones.
            bool small = type >= EMR_POLYBEZIER16;
            if (!(small ? ReadPoints<POINTS>(r, 28, n, pts) : ReadPoints<POINTL>(r, 28, n, pts)))
                return FALSE;
            // Both families list the five shapes in the same order, so the distance from the first
            // carries over: EMR_POLYGON16 is 86, and 86 - 85 + 2 = 3 is EMR_POLYGON.
            DWORD base = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
            switch (base) {
                case EMR_POLYBEZIER:
                    return PolyBezier(hdc, pts.data(), n);
                case EMR_POLYGON:
                    return Polygon(hdc, pts.data(), static_cast<int>(n));
                case EMR_POLYLINE:
                    return Polyline(hdc, pts.data(), static_cast<int>(n));
                case EMR_POLYBEZIERTO:
                    return PolyBezierTo(hdc, pts.data(), n);
                default:
                    return PolylineTo(hdc, pts.data(), n);
            }
        }
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON:
        case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYGON16: {
            DWORD polys = d32(24), cpts = d32(28);
            if (!r.Has(32, static_cast<uint64_t>(polys) * 4) || polys == 0) return FALSE;
            std::vector<DWORD> counts(polys);
            std::memcpy(counts.data(), r.p + 32, 4ull * polys);
            // Added in 64 bits, as counts of 0xFFFFFFFF and 2 would wrap to 1 in 32 and could
            // match a small total. With the sum equal to cpts and ReadPoints checking cpts, the
            // drawing call stays within the points read.
            uint64_t sum = 0;
            for (DWORD c : counts) sum += c;
            if (sum != cpts) return FALSE;
            std::vector<POINT> pts;
            bool small = type >= EMR_POLYPOLYLINE16;
            // The points follow the list of counts, so their offset depends on the number of
            // polygons: 3 of them put it at 32 + 12 = 44.
            size_t off = 32 + 4ull * polys;
            if (!(small ? ReadPoints<POINTS>(r, off, cpts, pts)
                        : ReadPoints<POINTL>(r, off, cpts, pts)))
                return FALSE;
            if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16) {
                // PolyPolygon takes signed counts, while PolyPolyline takes the DWORDs as they
                // are.
                std::vector<INT> ic(counts.begin(), counts.end());
                return PolyPolygon(hdc, pts.data(), ic.data(), static_cast<int>(polys));
            }
            return PolyPolyline(hdc, pts.data(), counts.data(), polys);
        }
        case EMR_POLYDRAW:
        case EMR_POLYDRAW16: {
            DWORD n = d32(24);
            std::vector<POINT> pts;
            bool small = type == EMR_POLYDRAW16;
            if (!(small ? ReadPoints<POINTS>(r, 28, n, pts) : ReadPoints<POINTL>(r, 28, n, pts)))
                return FALSE;
            // One type byte for each point follows the points: three 16-bit points put it at 28 +
            // 12 = 40.
            size_t toff = 28 + static_cast<size_t>(n) * (small ? 4 : 8);
            if (!r.Has(toff, n)) return FALSE;
            return PolyDraw(hdc, pts.data(), r.p + toff, static_cast<int>(n));
        }
        case EMR_SETWINDOWEXTEX:
            return SetWindowExtEx(hdc, l32(8), l32(12), nullptr);
        case EMR_SETWINDOWORGEX:
            return SetWindowOrgEx(hdc, l32(8), l32(12), nullptr);
        case EMR_SETVIEWPORTEXTEX:
            return SetViewportExtEx(hdc, l32(8), l32(12), nullptr);
        case EMR_SETVIEWPORTORGEX:
            return SetViewportOrgEx(hdc, l32(8), l32(12), nullptr);
        case EMR_SETBRUSHORGEX:
            return SetBrushOrgEx(hdc, l32(8), l32(12), nullptr);
        case EMR_SETMAPMODE:
            // These setters return the previous mode, with 0 for failure, hence the comparison.
            return SetMapMode(hdc, l32(8)) != 0;
        case EMR_SETBKMODE:
            return SetBkMode(hdc, l32(8)) != 0;
        case EMR_SETPOLYFILLMODE:
            return SetPolyFillMode(hdc, l32(8)) != 0;
        case EMR_SETROP2:
            return SetROP2(hdc, l32(8)) != 0;
        case EMR_SETSTRETCHBLTMODE:
            return SetStretchBltMode(hdc, l32(8)) != 0;
        case EMR_SETTEXTALIGN:
            // The previous alignment may well be 0, which is left and top, so the result is not
            // taken as a failure.
            SetTextAlign(hdc, d32(8));
            return TRUE;
        case EMR_SETTEXTCOLOR:
            return SetTextColor(hdc, d32(8)) != CLR_INVALID;
        case EMR_SETBKCOLOR:
            return SetBkColor(hdc, d32(8)) != CLR_INVALID;
        case EMR_SETARCDIRECTION:
            return SetArcDirection(hdc, l32(8)) != 0;
        case EMR_SETMITERLIMIT: {
            // Read as a float, a pattern below 0x00800000 is subnormal and far too small to be a
            // miter limit, so it is taken as a whole number: 0x0000000A becomes 10.
            DWORD bits = d32(8);
            FLOAT f;
            std::memcpy(&f, &bits, 4);
            // Some writers store the limit as an integer.
            if (bits != 0 && bits < 0x00800000) f = static_cast<FLOAT>(bits);
            // Infinity and NaN are replaced by 10, and values under 1 are raised to 1, the least
            // that a miter limit can be.
            return SetMiterLimit(hdc, std::max(1.0f, std::isfinite(f) ? f : 10.0f), nullptr);
        }
        case EMR_OFFSETCLIPRGN:
            return OffsetClipRgn(hdc, l32(8), l32(12)) != ERROR;
        case EMR_MOVETOEX:
            return MoveToEx(hdc, l32(8), l32(12), nullptr);
        case EMR_LINETO:
            return LineTo(hdc, l32(8), l32(12));
        case EMR_SETMETARGN:
            return SetMetaRgn(hdc) != ERROR;
        case EMR_EXCLUDECLIPRECT:
            return ExcludeClipRect(hdc, l32(8), l32(12), l32(16), l32(20)) != ERROR;
        case EMR_INTERSECTCLIPRECT:
            return IntersectClipRect(hdc, l32(8), l32(12), l32(16), l32(20)) != ERROR;
        case EMR_SCALEVIEWPORTEXTEX:
            return ScaleViewportExtEx(hdc, l32(8), l32(12), l32(16), l32(20), nullptr);
        case EMR_SCALEWINDOWEXTEX:
            return ScaleWindowExtEx(hdc, l32(8), l32(12), l32(16), l32(20), nullptr);
        case EMR_SAVEDC:
            return SaveDC(hdc) != 0;
        case EMR_RESTOREDC:
            return RestoreDC(hdc, l32(8));
        case EMR_SETWORLDTRANSFORM:
        case EMR_MODIFYWORLDTRANSFORM: {
            if (!dc) return FALSE;
            XFORM x;
            r.Get(8, x);
            // The set record has no mode field; in the modify record it follows the 24 bytes of
            // the matrix, at offset 32.
            DWORD mode = type == EMR_SETWORLDTRANSFORM ? MWT_SET : d32(32);
            // Pictures set their world transform whatever the DC's graphics mode.
            return ModifyWorld(*dc, &x, mode);
        }
        case EMR_SELECTOBJECT: {
            // An index for an empty slot gives null and fails here, leaving the current object
            // selected.
            HGDIOBJ h = Slot(pl, d32(8));
            return h && SelectObject(hdc, h) != nullptr;
        }
        case EMR_DELETEOBJECT: {
            DWORD ih = d32(8);
            // Stock object indexes have the high bit set and so fall outside the table. Deleting a
            // slot that is already empty still succeeds.
            if (ih == 0 || ih >= pl.nh) return FALSE;
            FreeSlot(pl, ih);
            return TRUE;
        }
        case EMR_CREATEPEN:
            return Store(pl, d32(8), CreatePen(l32(12), l32(16), d32(24)));
        case EMR_EXTCREATEPEN: {
            DWORD n = d32(48);
            // At most 16 dash lengths are accepted, and they must lie inside the record.
            if (n > 16 || !r.Has(52, 4ull * n)) return FALSE;
            std::vector<DWORD> styles(n);
            if (n) std::memcpy(styles.data(), r.p + 52, 4ull * n);
            DWORD style = d32(28), width = d32(32);
            // ExtCreatePen requires a width of 1 for cosmetic pens, and a dash list only with
            // PS_USERSTYLE, so both are brought into line instead of letting the call fail.
            if ((style & PS_TYPE_MASK) == PS_COSMETIC) width = 1;
            if ((style & PS_STYLE_MASK) != PS_USERSTYLE) n = 0;
            // Brush styles other than BS_NULL are drawn solid in the pen's colour.
            LOGBRUSH lb{
                d32(36) == BS_NULL ? static_cast<UINT>(BS_NULL) : static_cast<UINT>(BS_SOLID),
                d32(40), 0};
            HPEN p = ExtCreatePen(style, width, &lb, n, n ? styles.data() : nullptr);
            // If the extended pen is refused, a plain solid one takes its slot, so that later
            // records selecting the index still find a pen.
            if (!p)
                p = CreatePen(PS_SOLID, static_cast<int>(std::min<DWORD>(width, 0x7FFFFFF)),
                              d32(40));
            return Store(pl, d32(8), p);
        }
        case EMR_CREATEBRUSHINDIRECT: {
            LOGBRUSH lb{d32(12), d32(16), d32(20)};
            // Styles that would need a bitmap, which this record does not carry, become solid in
            // the record's colour. So does a hatch number past the last one.
            if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED)
                lb.lbStyle = BS_SOLID;
            if (lb.lbStyle == BS_HATCHED && lb.lbHatch > HS_DIAGCROSS) lb.lbStyle = BS_SOLID;
            return Store(pl, d32(8), CreateBrushIndirect(&lb));
        }
        case EMR_CREATEMONOBRUSH:
        case EMR_CREATEDIBPATTERNBRUSHPT: {
            DWORD offBmi = d32(16), cbBmi = d32(20), offBits = d32(24), cbBits = d32(28);
            if (!r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits) ||
                cbBmi < sizeof(BITMAPINFOHEADER))
                return FALSE;
            const DWORD usage = d32(12);
            // Held in 64-bit words so that the header is aligned, with the size rounded up to
            // whole words.
            std::vector<uint64_t> bmi((cbBmi + 7) / 8);
            std::memcpy(bmi.data(), r.p + offBmi, cbBmi);
            if (type == EMR_CREATEMONOBRUSH && usage == DIB_PAL_INDICES) {
                // No colour table: each bit is itself the index, 0 taking the
                // text colour and 1 the background colour at fill time, as
                // black and white do in a two-colour table.
                BITMAPINFOHEADER h;
                std::memcpy(&h, bmi.data(), sizeof h);
                // biSize says where the colour table goes and how much is copied below, so it must
                // cover the known header and stay within the bytes read.
                if (h.biSize < sizeof h || h.biSize > cbBmi || h.biBitCount != 1) return FALSE;
                const size_t tableAt = h.biSize;
                // A fresh buffer with room for the header at its own length and the two 4-byte
                // colours, as the record's copy need not have space for a table.
                std::vector<uint64_t> mono((tableAt + 8 + 7) / 8);
                auto* bytes = reinterpret_cast<BYTE*>(mono.data());
                std::memcpy(bytes, bmi.data(), tableAt);
                h.biClrUsed = 2;
                // Written over the full copy made before, so that biClrUsed changes while fields
                // of a longer header are kept.
                std::memcpy(bytes, &h, sizeof h);
                const RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
                std::memcpy(bytes + tableAt, table, sizeof table);
                return Store(pl, d32(8),
                             DibPatternBrush(reinterpret_cast<const BITMAPINFO*>(mono.data()),
                                             tableAt + sizeof table, r.p + offBits, cbBits,
                                             DIB_RGB_COLORS, true));
            }
            return Store(pl, d32(8),
                         DibPatternBrush(reinterpret_cast<const BITMAPINFO*>(bmi.data()), cbBmi,
                                         r.p + offBits, cbBits,
                                         usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS,
                                         type == EMR_CREATEMONOBRUSH));
        }
        case EMR_EXTCREATEFONTINDIRECTW: {
            LOGFONTW lf;
            r.Get(12, lf);
            return Store(pl, d32(8), CreateFontIndirectW(&lf));
        }
        case EMR_ANGLEARC: {
            FLOAT a = 0, s = 0;
            r.Get(20, a);
            r.Get(24, s);
            return AngleArc(hdc, l32(8), l32(12), d32(16), a, s);
        }
        case EMR_ELLIPSE:
            return Ellipse(hdc, l32(8), l32(12), l32(16), l32(20));
        case EMR_RECTANGLE:
            return Rectangle(hdc, l32(8), l32(12), l32(16), l32(20));
        case EMR_ROUNDRECT:
            return RoundRect(hdc, l32(8), l32(12), l32(16), l32(20), l32(24), l32(28));
        case EMR_ARC:
            return Arc(hdc, l32(8), l32(12), l32(16), l32(20), l32(24), l32(28), l32(32), l32(36));
        case EMR_ARCTO:
            return ArcTo(hdc, l32(8), l32(12), l32(16), l32(20), l32(24), l32(28), l32(32),
                         l32(36));
        case EMR_CHORD:
            return Chord(hdc, l32(8), l32(12), l32(16), l32(20), l32(24), l32(28), l32(32),
                         l32(36));
        case EMR_PIE:
            return Pie(hdc, l32(8), l32(12), l32(16), l32(20), l32(24), l32(28), l32(32), l32(36));
        case EMR_SETPIXELV:
            // SetPixel also reports failure for a point that is merely clipped away, so its result
            // is not used.
            SetPixel(hdc, l32(8), l32(12), d32(16));
            return TRUE;
        case EMR_BEGINPATH:
            return BeginPath(hdc);
        case EMR_ENDPATH:
            return EndPath(hdc);
        case EMR_CLOSEFIGURE:
            return CloseFigure(hdc);
        case EMR_FILLPATH:
            return FillPath(hdc);
        case EMR_STROKEANDFILLPATH:
            return StrokeAndFillPath(hdc);
        case EMR_STROKEPATH:
            return StrokePath(hdc);
        case EMR_FLATTENPATH:
            return FlattenPath(hdc);
        case EMR_ABORTPATH:
            return AbortPath(hdc);
        case EMR_SELECTCLIPPATH:
            return SelectClipPath(hdc, l32(8));
        case EMR_EXTSELECTCLIPRGN: {
            if (!dc) return FALSE;
            DWORD cb = d32(8);
            int mode = l32(12);
            if (mode < RGN_AND || mode > RGN_COPY) return FALSE;
            // A record without region data passes a null region, which is kept distinct from a
            // region that has no rectangles.
            if (cb == 0) return SelectClipRegion(*dc, nullptr, mode) != ERROR;
            Region rg;
            if (!ReadRegion(pl, r, 16, cb, rg)) return FALSE;
            return SelectClipRegion(*dc, &rg, mode) != ERROR;
        }
        case EMR_FILLRGN:
        case EMR_PAINTRGN:
        case EMR_INVERTRGN:
        case EMR_FRAMERGN: {
            if (!dc) return FALSE;
            DWORD cb = d32(24);
            // The rectangles start after the fields that differ by type: a brush index at 28 for
            // the fill, a brush index and two sizes for the frame, nothing for the other two.
            size_t off = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
            Region rg;
            if (!ReadRegion(pl, r, off, cb, rg)) return FALSE;
            auto o = std::make_shared<RegionObj>();
            o->rects = rg;
            // The drawing calls take a handle, so the region gets a temporary one, deleted once
            // the call is done.
            HRGN h = static_cast<HRGN>(Insert(o));
            // The region is already in the DC's pixels: drawn without the transforms.
            Mat play = dc->play;
            // A copy of the whole state, though just the transform fields changed below are put
            // back from it.
            State st = dc->st;
            dc->play = Mat{};
            dc->st.world = Mat{};
            dc->st.mapMode = MM_TEXT;
            dc->st.wOrgX = dc->st.wOrgY = dc->st.vOrgX = dc->st.vOrgY = 0;
            // The brush comes from the record's index through Slot. For the frame, the width and
            // height are limited to 0 to 1000.
            BOOL ok = FALSE;
            if (type == EMR_FILLRGN)
                ok = FillRgn(hdc, h, static_cast<HBRUSH>(Slot(pl, d32(28))));
            else if (type == EMR_PAINTRGN)
                ok = PaintRgn(hdc, h);
            else if (type == EMR_INVERTRGN)
                ok = InvertRgn(hdc, h);
            else
                ok = FrameRgn(hdc, h, static_cast<HBRUSH>(Slot(pl, d32(28))),
                              std::clamp<LONG>(l32(32), 0, 1000),
                              std::clamp<LONG>(l32(36), 0, 1000));
            // Must run whatever the call returned, or the records that follow would be drawn
            // without the mapping to the destination.
            dc->play = play;
            dc->st.world = st.world;
            dc->st.mapMode = st.mapMode;
            dc->st.wOrgX = st.wOrgX;
            dc->st.wOrgY = st.wOrgY;
            dc->st.vOrgX = st.vOrgX;
            dc->st.vOrgY = st.vOrgY;
            DeleteObject(h);
            return ok;
        }
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
        case EMR_ALPHABLEND:
        case EMR_TRANSPARENTBLT:
        case EMR_MASKBLT: {
            if (!dc) return FALSE;
            LONG x = l32(24), y = l32(28), cx = l32(32), cy = l32(36);
            DWORD rop = d32(40);
            LONG xs = l32(44), ys = l32(48);
            XFORM xf;
            r.Get(52, xf);
            DWORD usage = d32(80), offBmi = d32(84), cbBmi = d32(88), offBits = d32(92),
                  cbBits = d32(96);
            // EMR_BITBLT and EMR_MASKBLT have no source size: they copy at the destination's size.
            // In a mask record the fields at 100 and 104 are the mask's origin instead.
            LONG cxs = type == EMR_BITBLT || type == EMR_MASKBLT ? cx : l32(100);
            LONG cys = type == EMR_BITBLT || type == EMR_MASKBLT ? cy : l32(104);
            // Without a bitmap the operation can use only the brush and the destination, which is
            // what PatBlt does. The other three types cannot do without a source.
            if (cbBmi == 0) {
                if (type != EMR_BITBLT && type != EMR_STRETCHBLT) return FALSE;
                return PatBlt(hdc, x, y, cx, cy, rop);
            }
            Dib d;
            if (!ReadDib(r, offBmi, cbBmi, offBits, cbBits, usage, d)) return FALSE;
            // The source rectangle in the bitmap's pixels.
            Mat sm = Mat::From(xf);
            // A matrix that is not finite or that flattens the source to a line or point is
            // replaced by the identity.
            if (!std::isfinite(sm.Det()) || sm.Det() == 0) sm = Mat{};
            double sx0, sy0, sx1, sy1;
            // Maps two opposite corners and takes the size from their difference. With a scale of
            // 2, a source of 10 from 0 becomes 20 pixels; a mirroring matrix gives a negative
            // size. The casts keep xs + cxs from overflowing a LONG.
            sm.Apply(xs, ys, sx0, sy0);
            sm.Apply(static_cast<double>(xs) + cxs, static_cast<double>(ys) + cys, sx1, sy1);
            LONG SX = DeviceLong(sx0), SY = DeviceLong(sy0), SW = DeviceLong(sx1) - SX,
                 SH = DeviceLong(sy1) - SY;
            if (type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT || type == EMR_MASKBLT) {
                TempDC src(d);
                if (!src.dc) return FALSE;
                if (type == EMR_ALPHABLEND) {
                    BLENDFUNCTION bf;
                    // In this type the field at 40 holds the blend function and not a raster
                    // operation.
                    std::memcpy(&bf, &rop, 4);
                    return AlphaBlend(hdc, x, y, cx, cy, src.dc, SX, SY, SW, SH, bf);
                }
                if (type == EMR_TRANSPARENTBLT) {
                    // The colour key is a colour of the bitmap.
                    COLORREF key = rop & 0xFFFFFF;
                    return TransparentBlt(hdc, x, y, cx, cy, src.dc, SX, SY, SW, SH, key);
                }
                LONG xm = l32(100), ym = l32(104);
                DWORD um = d32(108), offBmiM = d32(112), cbBmiM = d32(116), offBitsM = d32(120),
                      cbBitsM = d32(124);
                if (cbBmiM == 0)
                    return BitBlt(hdc, x, y, cx, cy, src.dc, SX, SY, (rop >> 16) << 16 | 0x20);
                Dib m;
                if (!ReadDib(r, offBmiM, cbBmiM, offBitsM, cbBitsM, um, m)) return FALSE;
                // MaskBlt wants a one-bit mask, so the decoded picture is reduced: black pixels
                // become 0, others 1.
                auto mb = NewBitmap(m.w, -m.h, 1, nullptr, 0, false);
                if (!mb) return FALSE;
                for (LONG j = 0; j < m.h; ++j)
                    for (LONG i = 0; i < m.w; ++i)
                        engine::WritePixel(
                            mb->so, i, j,
                            (m.px[static_cast<size_t>(j) * m.w + i] & 0xFFFFFF) ? 1 : 0);
                HGDIOBJ hm = Insert(mb);
                BOOL ok = MaskBlt(hdc, x, y, cx, cy, src.dc, SX, SY, static_cast<HBITMAP>(hm), xm,
                                  ym, rop);
                DeleteObject(hm);
                return ok;
            }
            // What is left here is EMR_BITBLT and EMR_STRETCHBLT with a bitmap, drawn without a
            // source DC.
            return DrawDib(*dc, x, y, cx, cy, SX, SY, SW, SH, d, rop, false) != 0;
        }
        case EMR_STRETCHDIBITS:
        case EMR_SETDIBITSTODEVICE: {
            if (!dc) return FALSE;
            LONG x = l32(24), y = l32(28), xs = l32(32), ys = l32(36), cxs = l32(40), cys = l32(44);
            DWORD offBmi = d32(48), cbBmi = d32(52), offBits = d32(56), cbBits = d32(60),
                  usage = d32(64);
            Dib d;
            if (!ReadDib(r, offBmi, cbBmi, offBits, cbBits, usage, d)) return FALSE;
            BITMAPINFOHEADER bih;
            // ReadDib has already checked that a full header lies at this offset. A positive
            // height means that the rows are stored from the bottom up, and DrawDib is told so.
            std::memcpy(&bih, r.p + offBmi, sizeof bih);
            // The stretching record has a raster operation at 68 and its own destination size at
            // 72 and 76. The other type copies pixel for pixel, so the source size serves for
            // both.
            if (type == EMR_STRETCHDIBITS)
                return DrawDib(*dc, x, y, l32(72), l32(76), xs, ys, cxs, cys, d, d32(68),
                               bih.biHeight > 0) != 0;
            return DrawDib(*dc, x, y, cxs, cys, xs, ys, cxs, cys, d, SRCCOPY, bih.biHeight > 0) !=
                   0;
        }
        case EMR_EXTTEXTOUTA:
        case EMR_EXTTEXTOUTW: {
            LONG x = l32(36), y = l32(40);
            DWORD n = d32(44), offStr = d32(48), opts = d32(52), offDx = d32(72);
            RECTL rc;
            r.Get(56, rc);
            size_t cw = type == EMR_EXTTEXTOUTW ? 2 : 1;
            // At most 1048576 characters are taken, and the string must lie inside the record at
            // its width of one or two bytes.
            if (n > (1u << 20) || !r.Has(offStr, static_cast<uint64_t>(n) * cw)) return FALSE;
            std::u16string s(n, 0);
            for (DWORD i = 0; i < n; ++i) {
                if (cw == 2)
                    std::memcpy(&s[i], r.p + offStr + 2 * i, 2);
                else
                    s[i] = r.p[offStr + i];
            }
            // With ETO_PDY each character has a horizontal and a vertical step, so three
            // characters need 6 values, or 24 bytes.
            size_t nd = static_cast<size_t>(n) * ((opts & ETO_PDY) ? 2 : 1);
            std::vector<INT> dx;
            // Spacing that is absent or does not fit in the record is dropped and the text is
            // drawn with the font's own. ETO_PDY must then go too, as it describes an array that
            // is no longer passed.
            if (offDx && r.Has(offDx, nd * 4)) {
                dx.resize(nd);
                if (nd) std::memcpy(dx.data(), r.p + offDx, nd * 4);
            } else {
                opts &= ~static_cast<DWORD>(ETO_PDY);
            }
            return ExtTextOutW(hdc, x, y, opts, &rc, s.c_str(), n,
                               dx.empty() ? nullptr : dx.data());
        }
        case EMR_GRADIENTFILL: {
            DWORD nv = d32(24), nt = d32(28), mode = d32(32);
            if (mode > GRADIENT_FILL_TRIANGLE) return FALSE;
            uint64_t vb = static_cast<uint64_t>(nv) * sizeof(TRIVERTEX);
            // A triangle has three vertex indexes of 4 bytes, a rectangle two. Two vertices of 16
            // bytes and one rectangle put the mesh at 36 + 32 = 68, where it takes 8 bytes.
            uint64_t mb = static_cast<uint64_t>(nt) * (mode == GRADIENT_FILL_TRIANGLE ? 12 : 8);
            if (!r.Has(36, vb) || !r.Has(36 + vb, mb) || nv == 0 || nt == 0) return FALSE;
            std::vector<TRIVERTEX> v(nv);
            std::memcpy(v.data(), r.p + 36, vb);
            std::vector<ULONG> mesh(mb / 4);
            std::memcpy(mesh.data(), r.p + 36 + vb, mb);
            return GradientFill(hdc, v.data(), nv, mesh.data(), nt, mode);
        }
        default:
            // Records this system does not draw are passed over.
            return TRUE;
    }
}

}  // namespace

bool CheckEmf(const BYTE* data, size_t size, size_t* offset, std::string* why) {
    return CheckStructure(data, size, offset, why, nullptr);
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

bool winplat::gdi::test::CheckEnhMetaFile(const BYTE* data, size_t size, size_t* offset,
                                          std::string* why) {
    return CheckEmf(data, size, offset, why);
}

namespace {
// Wraps the bytes in a handle without checking them. They must come from Recorder::Finish or have
// passed CheckStructure, because GetEnhMetaFileHeader reads the header size from them directly.
HENHMETAFILE NewEmf(std::vector<uint8_t> data) {
    auto o = std::make_shared<EmfObj>();
    o->data = std::move(data);
    return static_cast<HENHMETAFILE>(Insert(o));
}
}  // namespace

WINPLAT_API HENHMETAFILE SetEnhMetaFileBits(UINT cb, const BYTE* data) {
    Header h;
    if (!data || !CheckStructure(data, cb, nullptr, nullptr, &h)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Keeps the whole buffer, including bytes after the last record, so GetEnhMetaFileBits gives
    // back what was passed in.
    return NewEmf(std::vector<uint8_t>(data, data + cb));
}

WINPLAT_API HENHMETAFILE GetEnhMetaFileW(LPCWSTR file) {
    HANDLE f = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    DWORD size = GetFileSize(f, nullptr);
    std::vector<uint8_t> data;
    // Files of 1 GiB and more are not read. Like a short read and an empty file, they leave data
    // empty, which is reported as invalid data once the handle is closed.
    if (size != INVALID_FILE_SIZE && size < (1u << 30)) {
        data.resize(size);
        DWORD got = 0;
        if (!ReadFile(f, data.data(), size, &got, nullptr) || got != size) data.clear();
    }
    CloseHandle(f);
    if (data.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
}

WINPLAT_API HENHMETAFILE GetEnhMetaFileA(LPCSTR file) {
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string w;
    // With a length of -1 the count includes the terminating null. The first call asks for the
    // size, the second converts.
    const int n = MultiByteToWideChar(CP_ACP, 0, file, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    w.assign(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, file, -1, w.data(), n);
    return GetEnhMetaFileW(w.c_str());
}

// With a null buffer this returns the size needed. A buffer that is too small gets nothing, and
// the result is 0.
WINPLAT_API UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT cb, LPBYTE data) {
    auto o = LookupAs<EmfObj>(emf, Kind::EnhMetaFile);
    if (!o) return 0;
    if (!data) return static_cast<UINT>(o->data.size());
    if (cb < o->data.size()) return 0;
    std::memcpy(data, o->data.data(), o->data.size());
    return static_cast<UINT>(o->data.size());
}

WINPLAT_API UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT cb, ENHMETAHEADER* header) {
    auto o = LookupAs<EmfObj>(emf, Kind::EnhMetaFile);
    if (!o) return 0;
    DWORD n;
    // The header's size is the second DWORD of the data. It is present because stored metafiles
    // are at least a header long.
    std::memcpy(&n, o->data.data() + 4, 4);
    UINT size = std::min<UINT>(n, sizeof(ENHMETAHEADER));
    if (!header) return size;
    UINT k = std::min(cb, size);
    // Clears as much of the caller's structure as cb covers before the copy. For an 88-byte header
    // and a cb of 108, the result is 88 and the last 20 bytes are zero.
    std::memset(header, 0, std::min<size_t>(cb, sizeof(ENHMETAHEADER)));
    std::memcpy(header, o->data.data(), k);
    return k;
}

WINPLAT_API BOOL DeleteEnhMetaFile(HENHMETAFILE emf) {
    // The kind is checked first, so that a handle to some other object is not removed by mistake.
    if (!LookupAs<EmfObj>(emf, Kind::EnhMetaFile)) return FALSE;
    Remove(emf);
    return TRUE;
}

// Takes the record's length from the record itself, so the caller must supply nSize readable
// bytes, and a table with nHandles entries.
WINPLAT_API BOOL PlayEnhMetaFileRecord(HDC hdc, HANDLETABLE* ht, const ENHMETARECORD* rec,
                                       UINT nHandles) {
    if (!rec || !ht || rec->nSize < 8) return FALSE;
    Play pl{hdc, DCOf(hdc), ht, nHandles};
    if (!pl.dc) return FALSE;
    return PlayOne(pl, Rec{reinterpret_cast<const BYTE*>(rec), rec->nSize});
}

// Hands the records to proc one by one, with the DC set up to map the picture's frame onto rect.
// hdc may be null, in which case nothing is set up and rect is not used; with a DC, rect is
// required. Returns FALSE if proc stops the walk, but the DC is restored and the table emptied all
// the same.
WINPLAT_API BOOL EnumEnhMetaFile(HDC hdc, HENHMETAFILE emf, ENHMFENUMPROC proc, LPVOID data,
                                 const RECT* rect) {
    auto o = LookupAs<EmfObj>(emf, Kind::EnhMetaFile);
    if (!o || !proc) return FALSE;
    Header h;
    // Run again to get the header and the end of the records. The loop below reads types and sizes
    // without tests of its own on the strength of this.
    if (!CheckStructure(o->data.data(), o->data.size(), nullptr, nullptr, &h)) return FALSE;
    auto dc = hdc ? DCOf(hdc) : nullptr;
    if (hdc && (!dc || !rect)) return FALSE;
    // At least one entry, as entry 0 is filled even when the header claims no handles.
    UINT nh = std::max<UINT>(1, h.h.nHandles);
    std::vector<HGDIOBJ> table(nh, nullptr);
    table[0] = emf;
    // HANDLETABLE is a plain array of handles, so the vector's storage can stand in for it. The
    // vector must not be resized from here on.
    auto* ht = reinterpret_cast<HANDLETABLE*>(table.data());

    // The DC plays the picture from a default state; its own comes back after.
    State savedState;
    Mat savedPlay;
    engine::ClipRef savedPlayClip;
    size_t savedFloor = 0, savedDepth = 0;
    double ref[4] = {0, 0, 0, 0};
    if (dc) {
        savedState = dc->st;
        savedPlay = dc->play;
        savedPlayClip = dc->playClip;
        savedFloor = dc->saveFloor;
        savedDepth = dc->saved.size();
        ref[0] = dc->refPxX;
        ref[1] = dc->refPxY;
        ref[2] = dc->refMmX;
        ref[3] = dc->refMmY;
        const ENHMETAHEADER& eh = h.h;
        // The reference device's size in whole millimetres, as other readers of
        // these files take it; micrometres only stand in for a zero.
        double mmX =
            eh.szlMillimeters.cx > 0 ? eh.szlMillimeters.cx : eh.szlMicrometers.cx / 1000.0;
        double mmY =
            eh.szlMillimeters.cy > 0 ? eh.szlMillimeters.cy : eh.szlMicrometers.cy / 1000.0;
        double pxX = eh.szlDevice.cx, pxY = eh.szlDevice.cy;
        // Written as negated comparisons so that NaN is caught as well. One bad value replaces all
        // four with 96 pixels on 25.4 mm, that is 96 dpi.
        if (!(mmX > 0) || !(mmY > 0) || !(pxX > 0) || !(pxY > 0)) {
            mmX = mmY = 25.4;
            pxX = pxY = 96;
        }
        // The frame is in hundredths of a millimetre, hence the 100. At 96 dpi a frame 2540 units
        // wide comes to 96 reference pixels.
        double kx = pxX / mmX / 100, ky = pxY / mmY / 100;  // reference pixels per frame unit
        double fl = eh.rclFrame.left * kx, ft = eh.rclFrame.top * ky;
        double fw = (static_cast<double>(eh.rclFrame.right) - eh.rclFrame.left) * kx;
        double fh = (static_cast<double>(eh.rclFrame.bottom) - eh.rclFrame.top) * ky;
        // A frame with no width or height would lead to a division by zero, so the bounds are
        // used, and a size of 1 if those are empty too. The absolute value lets a reversed frame
        // through, which mirrors the picture.
        if (!(std::fabs(fw) > 1e-6) || !(std::fabs(fh) > 1e-6)) {
            fl = eh.rclBounds.left;
            ft = eh.rclBounds.top;
            fw = static_cast<double>(eh.rclBounds.right) - eh.rclBounds.left;
            fh = static_cast<double>(eh.rclBounds.bottom) - eh.rclBounds.top;
            if (!(fw > 0) || !(fh > 0)) fw = fh = 1;
        }
        // 96 reference pixels played into a rectangle 192 wide give a scale of 2.
        double sx = (static_cast<double>(rect->right) - rect->left) / fw,
               sy = (static_cast<double>(rect->bottom) - rect->top) / fh;
        // The offsets bring the frame's corner to the rectangle's. With a frame starting at 96, a
        // rectangle at 10 and a scale of 2, the offset is 10 - 192 = -182, and 96 * 2 - 182 = 10.
        Mat s{sx, 0, 0, sy, rect->left - fl * sx, rect->top - ft * sy};
        // The clip and the matrix are taken from the caller's state, so both must be worked out
        // before dc->st is replaced below. rect is in the caller's logical units, which is why the
        // scaling is followed by the DC's full matrix.
        dc->playClip = EffectiveClip(*dc);
        dc->play = s.Then(FullMat(*dc));
        dc->refPxX = pxX;
        dc->refPxY = pxY;
        dc->refMmX = mmX;
        dc->refMmY = mmY;
        State fresh;
        fresh.pen = Stock(BLACK_PEN);
        fresh.brush = Stock(WHITE_BRUSH);
        fresh.font = Stock(SYSTEM_FONT);
        // Pictures play in the advanced mode: their records set world transforms.
        fresh.gm = GM_ADVANCED;
        dc->st = fresh;
        // Marks how deep the caller's stack of saved states was; those above it belong to the
        // picture.
        dc->saveFloor = savedDepth;
        dc->inPath = false;
        dc->pathValid = false;
    }
    BOOL result = TRUE;
    const BYTE* base = o->data.data();
    size_t off = 0;
    while (off < h.end) {
        DWORD type, n;
        std::memcpy(&type, base + off, 4);
        std::memcpy(&n, base + off + 4, 4);
        // Records are handed out aligned.
        std::vector<uint32_t> copy(n / 4);
        // proc gets a copy, so whatever it does to the record leaves the stored metafile
        // unchanged.
        std::memcpy(copy.data(), base + off, n);
        if (!proc(hdc, ht, reinterpret_cast<const ENHMETARECORD*>(copy.data()),
                  static_cast<int>(nh), reinterpret_cast<LPARAM>(data))) {
            result = FALSE;
            break;
        }
        off += n;
        if (type == EMR_EOF) break;
    }
    if (dc) {
        // Defaults go in before the caller's state returns, and the picture's objects are deleted
        // after both, when the DC no longer has them selected.
        SelectDefaults(*dc);
        // Drops the states that the picture saved and did not restore. The minimum keeps resize
        // from adding blank states if the stack is now shorter than it was.
        for (size_t i = savedDepth; i < dc->saved.size(); ++i) ReleaseState(dc->saved[i]);
        dc->saved.resize(std::min(dc->saved.size(), savedDepth));
        dc->st = savedState;
        dc->play = savedPlay;
        dc->playClip = savedPlayClip;
        dc->saveFloor = savedFloor;
        dc->refPxX = ref[0];
        dc->refPxY = ref[1];
        dc->refMmX = ref[2];
        dc->refMmY = ref[3];
        // A path left over from the picture is thrown away, so it cannot be drawn or extended by
        // the caller's next calls.
        dc->inPath = false;
        dc->pathValid = false;
        dc->path = DPath{};
    }
    // Deletes the objects that the picture created and did not delete. Entry 0 is skipped because
    // it is the metafile, which belongs to the caller.
    for (UINT i = 1; i < nh; ++i)
        if (table[i]) DeleteObject(table[i]);
    return result;
}

namespace {
// Ignores the outcome and returns 1, so a record that fails does not end the picture.
int CALLBACK PlayProc(HDC hdc, HANDLETABLE* ht, const ENHMETARECORD* rec, int n, LPARAM) {
    PlayEnhMetaFileRecord(hdc, ht, rec, static_cast<UINT>(n));
    return 1;
}
}  // namespace

WINPLAT_API BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE emf, const RECT* rect) {
    // Tested here because EnumEnhMetaFile accepts a null DC, and PlayProc could then draw nothing.
    if (!DCOf(hdc) || !rect) return FALSE;
    return EnumEnhMetaFile(hdc, emf, PlayProc, nullptr, rect);
}

// Makes a DC whose calls are recorded until CloseEnhMetaFile. ref supplies the size and resolution
// that Finish writes into the header; without it the picture is described as 1920 by 1080. The
// name, frame and description are copied, so the caller's buffers may go after the call.
WINPLAT_API HDC CreateEnhMetaFileW(HDC ref, LPCWSTR file, const RECT* frame, LPCWSTR description) {
    auto dc = std::make_shared<DCObj>();
    dc->type = DCObj::Type::Meta;
    dc->st.pen = Stock(BLACK_PEN);
    dc->st.brush = Stock(WHITE_BRUSH);
    dc->st.font = Stock(SYSTEM_FONT);
    auto r = ref ? DCOf(ref) : nullptr;
    if (ref && !r) return nullptr;
    if (r) {
        dc->width = r->width;
        dc->height = r->height;
        dc->dpiX = r->dpiX;
        dc->dpiY = r->dpiY;
    } else {
        dc->width = 1920;
        dc->height = 1080;
    }
    // The DC owns its recorder, and the recorder refers back to the DC by plain pointer, as a
    // shared one would keep both alive for ever.
    dc->rec = std::make_unique<Recorder>(dc.get());
    if (file) {
        for (const WCHAR* p = file; *p; ++p) dc->rec->file.push_back(*p);
    }
    dc->metaHasFrame = frame != nullptr;
    if (frame) dc->metaFrame = *frame;
    if (description) {
        // Two strings, each ending in a null: the application's and the picture's names.
        const WCHAR* p = description;
        // Copies both strings with their nulls and stops at about 4096 characters. App and Pic
        // become 8 units: three letters and a null, twice. description must really contain two
        // terminated strings, since the second is read from just behind the first.
        for (int k = 0; k < 2 && (p - description) < 4096; ++k) {
            while (*p && (p - description) < 4096) dc->metaDesc.push_back(*p++);
            dc->metaDesc.push_back(0);
            ++p;
        }
    }
    HDC h = static_cast<HDC>(Insert(dc));
    return h;
}

// Ends the recording and turns it into a metafile handle. The DC is deleted even if writing the
// file fails, so it cannot be closed again.
WINPLAT_API HENHMETAFILE CloseEnhMetaFile(HDC hdc) {
    auto dc = DCOf(hdc);
    if (!dc || dc->type != DCObj::Type::Meta || !dc->rec) return nullptr;
    std::u16string desc = dc->metaDesc;
    // Finish adds a terminator of its own, so one trailing null is taken off. The 8 units of App
    // and Pic drop to 7, and the header then counts 8.
    if (!desc.empty() && desc.back() == 0) desc.pop_back();
    std::vector<uint8_t> data = dc->rec->Finish(dc->metaHasFrame ? &dc->metaFrame : nullptr, desc);
    std::u16string file = dc->rec->file;
    DeleteDC(hdc);
    if (!file.empty()) {
        HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) return nullptr;
        DWORD done = 0;
        // A short write counts as a failure too, and then no handle is returned.
        BOOL ok = WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) &&
                  done == data.size();
        CloseHandle(f);
        if (!ok) return nullptr;
    }
    return NewEmf(std::move(data));
}

// Adds a comment record when the DC is recording. On other DCs it does nothing and still succeeds.
WINPLAT_API BOOL GdiComment(HDC hdc, UINT cb, const BYTE* data) {
    auto dc = DCOf(hdc);
    if (!dc || (cb && !data)) return FALSE;
    if (dc->rec) {
        // The true length goes in front of the data because Record pads the body: 5 bytes make a
        // body of 9, padded to 12, and the length field still says 5.
        std::vector<BYTE> body(4 + cb);
        std::memcpy(body.data(), &cb, 4);
        if (cb) std::memcpy(body.data() + 4, data, cb);
        dc->rec->Record(EMR_GDICOMMENT, body.data(), body.size());
    }
    return TRUE;
}
