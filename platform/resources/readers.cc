// The checked readers of dialog templates, DIBs and icon groups.
#include "readers.h"

namespace winplat::res {
namespace {

// Turns the raw bytes of dialog templates, DIBs and icon groups into views. Reader is the cursor
// they share: its first failed read clears ok_ for good and later number reads give 0, so a caller
// can read a run of fields and ask ok() once. Texts are copied into the views, but creation data,
// colours, rows and masks are pointers into the caller's bytes, which must outlive the view.
class Reader {
  public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    const uint8_t* here() const { return p_ + pos_; }
    bool skip(size_t k) {
        // Comparing the bytes left with k avoids pos_ + k, which could overflow. A failed skip
        // does not move pos_.
        if (!ok_ || pos_ > n_ || n_ - pos_ < k) return ok_ = false;
        pos_ += k;
        return true;
    }
    // The skip comes first, so the bytes read are the two just passed, low byte first: 34 12 gives
    // 0x1234.
    uint16_t u16() { return skip(2) ? static_cast<uint16_t>(p_[pos_ - 2] | p_[pos_ - 1] << 8) : 0; }
    uint32_t u32() {
        // Two statements fix the order of the halves; inside one expression the compiler could
        // read them either way round.
        uint32_t lo = u16();
        uint32_t hi = u16();
        return lo | hi << 16;
    }
    uint8_t u8() { return skip(1) ? p_[pos_ - 1] : 0; }
    std::u16string sz() {
        std::u16string s;
        while (ok_) {
            char16_t c = u16();
            // u16() gives 0 for a failed read as well as for the terminator. A text without a
            // terminator leaves ok_ false.
            if (!ok_ || c == 0) break;
            s.push_back(c);
        }
        return s;
    }
    // A text, or 0xFFFF and an ordinal.
    void szOrOrd(std::u16string& text, uint16_t& ordinal, bool* isOrdinal = nullptr) {
        if (!ok_ || n_ - pos_ < 2) {
            ok_ = false;
            return;
        }
        // The marker is only peeked at, because otherwise these two bytes are the first character
        // that sz() must read. FF FF 82 00 gives ordinal 0x82.
        if (p_[pos_] == 0xFF && p_[pos_ + 1] == 0xFF) {
            skip(2);
            ordinal = u16();
            if (isOrdinal) *isOrdinal = true;
        } else {
            text = sz();
        }
    }
    void align4() {
        // Alignment counts from the start of the data, not from the memory address: 21 becomes 24,
        // and 24 stays.
        size_t a = (pos_ + 3) & ~size_t(3);
        if (a > n_)
            ok_ = false;
        else
            pos_ = a;
    }

  private:
    const uint8_t* p_;
    size_t n_;
    // Stays at or below n_, which keeps n_ - pos_ from wrapping and here() at most one past the
    // end.
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace

bool ResourceBytes(HMODULE module, uint32_t type, uint32_t id, const uint8_t*& data, size_t& size) {
    HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (!r) return false;
    // No copy is made here: the pointer is the one LockResource gives.
    data = static_cast<const uint8_t*>(LockResource(LoadResource(module, r)));
    size = SizeofResource(module, r);
    return data != nullptr;
}

bool ReadDialogTemplate(const uint8_t* data, size_t size, DialogTemplateView& out) {
    // A view used before would otherwise keep its old items, since the loop only appends.
    out = DialogTemplateView{};
    if (!data) return false;
    Reader r(data, size);
    // The extended form opens with the words 1 and 0xFFFF; the classic form has its style there.
    // The size test comes first because these bytes are indexed directly.
    if (size >= 4 && (data[0] | data[1] << 8) == 1 && (data[2] | data[3] << 8) == 0xFFFF) {
        out.extended = true;
        r.skip(4);
        out.helpId = r.u32();
        out.exStyle = r.u32();
        out.style = r.u32();
    } else {
        out.style = r.u32();
        out.exStyle = r.u32();
    }
    uint16_t count = r.u16();
    out.x = static_cast<int16_t>(r.u16());
    out.y = static_cast<int16_t>(r.u16());
    out.cx = static_cast<int16_t>(r.u16());
    out.cy = static_cast<int16_t>(r.u16());
    r.szOrOrd(out.menu, out.menuOrdinal);
    r.szOrOrd(out.className, out.classOrdinal);
    out.caption = r.sz();
    // The font fields exist only with this style bit. Reading them without it would eat into the
    // first item.
    if (out.style & DS_SETFONT) {
        out.pointSize = r.u16();
        if (out.extended) {
            out.weight = r.u16();
            out.italic = r.u8();
            out.charset = r.u8();
        }
        out.face = r.sz();
    }
    // A header cut before its count gives count 0, which would skip the loop and return true.
    if (!r.ok()) return false;
    for (uint16_t i = 0; i < count; ++i) {
        DialogItemView item;
        r.align4();
        if (out.extended) {
            item.helpId = r.u32();
            item.exStyle = r.u32();
            item.style = r.u32();
        } else {
            item.style = r.u32();
            item.exStyle = r.u32();
        }
        item.x = static_cast<int16_t>(r.u16());
        item.y = static_cast<int16_t>(r.u16());
        item.cx = static_cast<int16_t>(r.u16());
        item.cy = static_cast<int16_t>(r.u16());
        item.id = out.extended ? r.u32() : r.u16();
        r.szOrOrd(item.className, item.classAtom);
        r.szOrOrd(item.title, item.titleOrdinal, &item.titleIsOrdinal);
        // The classic form's size word counts itself; the extended form's
        // counts only the bytes after it.
        uint16_t sizeWord = r.u16();
        // Taking 2 from 1 would wrap to 65535 in the 16-bit size.
        if (!out.extended && sizeWord == 1) return false;
        item.creationSize = out.extended || sizeWord == 0 ? sizeWord : sizeWord - 2;
        item.creationData = r.here();
        r.skip(item.creationSize);
        // Testing inside the loop ends a template with a large false count at its first incomplete
        // item.
        if (!r.ok()) return false;
        out.items.push_back(std::move(item));
    }
    return true;
}

bool ReadDib(const uint8_t* data, size_t size, bool iconImage, DibView& out) {
    out = DibView{};
    // The fields read below end at byte 36, so with 40 bytes present the reader cannot fail and
    // ok() is not asked.
    if (!data || size < 40) return false;
    Reader r(data, size);
    uint32_t headerSize = r.u32();
    int32_t w = static_cast<int32_t>(r.u32()), h = static_cast<int32_t>(r.u32());
    uint16_t planes = r.u16(), bits = r.u16();
    uint32_t compression = r.u32();
    r.skip(12);
    uint32_t used = r.u32();
    if (headerSize < 40 || headerSize > size || planes != 1 || w <= 0 || w > 65535 || h == 0 ||
        h < -65535 || h > 65535)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // Uncompressed rows only (BI_RGB, or BI_BITFIELDS with its three masks).
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return false;
    // Zero means a full table up to 8 bits, so 16 colours at 4 bits; at higher depths it means no
    // table.
    uint64_t colours = bits <= 8 ? (used ? used : 1u << bits) : used;
    if (bits <= 8 && colours > (1u << bits)) return false;
    // The three masks follow a 40-byte header as 12 extra bytes; a longer header has room for them
    // inside.
    uint64_t tableAt = headerSize + (compression == 3 && headerSize == 40 ? 12 : 0);
    uint64_t bitsAt = tableAt + colours * 4;
    bool bottomUp = h > 0;
    uint64_t rows = static_cast<uint64_t>(bottomUp ? h : -static_cast<int64_t>(h));
    if (iconImage) {
        if (!bottomUp || rows % 2) return false;
        rows /= 2;
    }
    // Rows are padded to 4 bytes: 3 pixels of 4 bits are 12 bits and take 4 bytes.
    uint64_t stride = ((uint64_t(w) * bits + 31) / 32) * 4;
    uint64_t maskStride = ((uint64_t(w) + 31) / 32) * 4;
    // The sum needs 64 bits: 65535 rows of 65535 pixels at 32 bits come to about 17 billion bytes.
    uint64_t need = bitsAt + stride * rows + (iconImage ? maskStride * rows : 0);
    if (need > size) return false;
    out.width = w;
    out.height = static_cast<int32_t>(rows);
    out.bottomUp = bottomUp;
    out.bitCount = bits;
    out.compression = compression;
    out.colors = colours ? data + tableAt : nullptr;
    out.colorCount = static_cast<uint32_t>(colours);
    out.bits = data + bitsAt;
    out.stride = static_cast<size_t>(stride);
    if (iconImage) {
        out.mask = out.bits + stride * rows;
        out.maskStride = static_cast<size_t>(maskStride);
    }
    return true;
}

bool PickGroupImage(const uint8_t* group, size_t size, bool icon, int cx, int cy,
                    uint16_t& imageId) {
    Reader r(group, size);
    r.u16();
    uint16_t type = r.u16(), count = r.u16();
    if (!r.ok() || type != (icon ? 1 : 2)) return false;
    bool found = false;
    int bestW = 0, bestH = 0, bestBits = 0;
    // For a wanted 40, sizes 16, 48 and 32 in turn give 16, then still 16 because 48 does not fit,
    // then 32.
    auto better = [&](int w, int h, int bits) {
        if (!found) return true;
        bool exact = w == cx && h == cy, bestExact = bestW == cx && bestH == cy;
        if (exact != bestExact) return exact;
        bool fits = w <= cx && h <= cy, bestFits = bestW <= cx && bestH <= cy;
        if (fits != bestFits) return fits;
        if (w * h != bestW * bestH) return fits ? w * h > bestW * bestH : w * h < bestW * bestH;
        // Strictly deeper, so the first of two equal entries stays chosen.
        return bits > bestBits;
    };
    for (uint16_t i = 0; i < count; ++i) {
        int w, h, bits;
        if (icon) {
            w = r.u8();
            h = r.u8();
            r.skip(2);
            r.u16();
            bits = r.u16();
            // A byte cannot hold 256, so 0 stands for it.
            w = w ? w : 256;
            h = h ? h : 256;
        } else {
            w = r.u16();
            // A cursor entry's height counts the mask rows too: 64 means 32.
            h = r.u16() / 2;
            r.u16();
            bits = r.u16();
        }
        r.u32();
        uint16_t id = r.u16();
        // A cut entry ends the walk without undoing the choice made among the whole ones before
        // it.
        if (!r.ok()) break;
        if (better(w, h, bits)) {
            found = true;
            bestW = w, bestH = h, bestBits = bits;
            imageId = id;
        }
    }
    return found;
}

}  // namespace winplat::res
