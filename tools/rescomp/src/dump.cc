// Blob to text: the directory and every resource decoded from its public
// layout. Every read is checked against the end of its block.
#include <cstdio>
#include <sstream>

#include "rescomp.h"

namespace rescomp {
namespace {

// A bounds-checked cursor over one block of little-endian bytes. The readers advance pos_ and go
// through need(), so a short or damaged block ends in an Error naming the block and the offset
// instead of a read outside it. Offsets and alignment count from the start of the block the reader
// was given.
class In {
  public:
    // Keeps the pointer without copying, so the bytes must outlive the reader. The name in where
    // is used only to prefix error messages.
    In(const uint8_t* p, size_t n, std::string where) : p_(p), n_(n), where_(std::move(where)) {}
    uint32_t u8() { return need(1), p_[pos_++]; }
    // Builds the value byte by byte, so neither host byte order nor the alignment of p_ matters:
    // bytes 34 12 give 0x1234.
    uint32_t u16() {
        need(2);
        uint32_t v = p_[pos_] | uint32_t(p_[pos_ + 1]) << 8;
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        // The low half is read in its own statement because the operands of | have no fixed
        // evaluation order, and swapped reads would swap the halves.
        uint32_t lo = u16();
        return lo | u16() << 16;
    }
    // The cast through int16_t restores the sign, so 0xFFFF comes back as -1.
    int32_t i16() { return static_cast<int16_t>(u16()); }
    // Reads 16-bit units up to a zero unit, which is consumed but not returned. If the terminator
    // is missing, the loop ends when u16() throws at the end of the block.
    std::string wstr() {
        std::string s;
        for (uint32_t c = u16(); c; c = u16()) s += Utf8(c);
        return s;
    }
    // A class, menu or text: a string or 0xFFFF and an ordinal.
    std::string szOrOrd() {
        need(2);
        // Only looks at the two bytes. When they are not the 0xFFFF marker, pos_ has not moved and
        // wstr() reads them as the first character.
        if (p_[pos_] == 0xFF && p_[pos_ + 1] == 0xFF) {
            pos_ += 2;
            return "#" + std::to_string(u16());
        }
        return "\"" + wstr() + "\"";
    }
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8. This can step past n_ when a
    // block ends without padding, which is harmless until the next read, where need() tests for
    // it.
    void align4() { pos_ = (pos_ + 3) & ~size_t(3); }
    void skip(size_t n) { need(n), pos_ += n; }
    size_t pos() const { return pos_; }
    size_t left() const { return pos_ <= n_ ? n_ - pos_ : 0; }
    void seek(size_t at) {
        // A position equal to n_ is allowed, since the last version node may end exactly at the
        // end of the block.
        if (at > n_) fail("offset outside the block");
        pos_ = at;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw Error(where_ + ": " + what + " at offset " + std::to_string(pos_));
    }
    // Encodes one value as one to three UTF-8 bytes: 0x41 stays one byte, 0xE9 becomes C3 A9 and
    // 0x20AC becomes E2 82 AC.
    static std::string Utf8(uint32_t c) {
        std::string s;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    }

  private:
    void need(size_t n) const {
        // pos_ > n_ has to be tested first. After align4() has passed the end, n_ - pos_ would
        // wrap to a huge size and the second test would let the read through.
        if (pos_ > n_ || n_ - pos_ < n) fail("read past the end");
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    std::string where_;
};

// Escapes line breaks, tabs, quotes and backslashes so that a value stays on one output line.
// Escaping the backslash itself keeps a real line break distinct from a backslash followed by n in
// the text.
std::string Quote(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return "\"" + out + "\"";
}

// Decodes both dialog layouts in one pass. They differ in field order and width, so ex is settled
// first and consulted wherever they part; a wrong choice would misplace every later read.
void DumpDialog(In& in, std::ostream& os) {
    bool ex = false;
    uint32_t style, exStyle, help = 0;
    uint32_t first = in.u32();
    // The extended form opens with the words 1 and 0xFFFF, which read as one little-endian value
    // are 0xFFFF0001. Any other value is already the classic form's style, so it is kept and not
    // read again.
    if ((first >> 16) == 0xFFFF && (first & 0xFFFF) == 1) {
        ex = true;
        help = in.u32();
        exStyle = in.u32();
        style = in.u32();
    } else {
        style = first;
        exStyle = in.u32();
    }
    uint32_t count = in.u16();
    // Declarators in one declaration are initialised left to right, so these reads follow the
    // layout order. The same reads as arguments of one function call would have no such guarantee.
    int32_t x = in.i16(), y = in.i16(), cx = in.i16(), cy = in.i16();
    os << "  " << (ex ? "DLGTEMPLATEEX" : "DLGTEMPLATE") << " style 0x" << std::hex << style
       << " exStyle 0x" << exStyle << std::dec;
    if (ex) os << " help " << help;
    os << " at " << x << "," << y << " size " << cx << "x" << cy << "\n";
    std::string menu = in.szOrOrd(), cls = in.szOrOrd(), caption = in.szOrOrd();
    os << "  menu " << menu << " class " << cls << " caption " << caption << "\n";
    // The font fields exist only when this style bit is set. Reading them without it would take
    // the first control's bytes for a font.
    if (style & 0x40) {
        uint32_t size = in.u16();
        os << "  font " << size;
        if (ex) {
            uint32_t weight = in.u16();
            uint32_t italic = in.u8();
            uint32_t charset = in.u8();
            os << " weight " << weight << " italic " << italic << " charset " << charset;
        }
        os << " " << Quote(in.wstr()) << "\n";
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Each control starts on a four-byte boundary counted from the start of the resource, and
        // the strings before it can end on any even offset.
        in.align4();
        uint32_t chelp = 0, cstyle, cex, id;
        if (ex) {
            chelp = in.u32();
            cex = in.u32();
            cstyle = in.u32();
        } else {
            cstyle = in.u32();
            cex = in.u32();
        }
        int32_t ix = in.i16(), iy = in.i16(), icx = in.i16(), icy = in.i16();
        // The id is 32 bits wide in the extended form and 16 in the classic one.
        id = ex ? in.u32() : in.u16();
        std::string icls = in.szOrOrd(), text = in.szOrOrd();
        // The classic form's size word counts itself.
        uint32_t extra = in.u16();
        // A classic size word of 6 therefore means 4 more bytes to skip, while 0 means no data and
        // stays 0.
        if (!ex && extra >= 2) extra -= 2;
        in.skip(extra);
        // The classic id is sign-extended from 16 bits, so 0xFFFF prints as -1, just as 0xFFFFFFFF
        // does in the extended form.
        os << "  control " << static_cast<int32_t>(ex ? id : static_cast<int16_t>(id)) << " class "
           << icls << " text " << text << " at " << ix << "," << iy << " size " << icx << "x" << icy
           << " style 0x" << std::hex << cstyle << " exStyle 0x" << cex << std::dec;
        if (ex && chelp) os << " help " << chelp;
        if (extra) os << " data " << extra << " bytes";
        os << "\n";
    }
}

// A string block holds 16 length-prefixed strings without terminators. Empty slots still take up a
// length word, so they must be read to keep k in step, but they are not printed.
void DumpStrings(In& in, uint32_t block, std::ostream& os) {
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t len = in.u16();
        std::string s;
        for (uint32_t i = 0; i < len; ++i) s += In::Utf8(in.u16());
        // The string id comes from the block id, which counts from 1, and the slot: block 7, slot
        // 3 gives 6 * 16 + 3 = 99.
        if (len) os << "  " << (block - 1) * 16 + k << " " << Quote(s) << "\n";
    }
}

// Reads the 40-byte header and leaves the colours and pixels after it alone. A block shorter than
// 40 bytes throws before the line is printed.
void DumpDib(In& in, std::ostream& os, bool masked) {
    uint32_t hs = in.u32();
    int32_t w = static_cast<int32_t>(in.u32()), h = static_cast<int32_t>(in.u32());
    uint32_t planes = in.u16(), bits = in.u16(), comp = in.u32();
    // These three fields are not shown, but reading them moves the cursor on to the colour count.
    in.u32();
    in.u32();
    in.u32();
    uint32_t used = in.u32();
    in.u32();
    // In icons and cursors the stored height covers the image and its mask together, so a height
    // of 64 is printed as 32.
    os << "  DIB header " << hs << " " << w << "x" << (masked ? h / 2 : h) << " planes " << planes
       << " bits " << bits << " compression " << comp << " colours used " << used << "\n";
}

// Lists the images of an icon or cursor group. Both kinds of entry take 14 bytes but divide them
// differently: icons store width and height as single bytes, cursors as 16-bit words.
void DumpGroup(In& in, bool icon, std::ostream& os) {
    in.u16();
    uint32_t type = in.u16(), count = in.u16();
    os << "  group type " << type << ", " << count << " image(s)\n";
    for (uint32_t i = 0; i < count; ++i) {
        if (icon) {
            uint32_t w = in.u8(), h = in.u8(), colours = in.u8();
            in.u8();
            uint32_t planes = in.u16(), bits = in.u16(), bytes = in.u32(), id = in.u16();
            // A byte cannot hold 256, so a stored 0 stands for that size.
            os << "  image " << id << ": " << (w ? w : 256) << "x" << (h ? h : 256) << " colours "
               << colours << " planes " << planes << " bits " << bits << " bytes " << bytes << "\n";
        } else {
            uint32_t w = in.u16(), h = in.u16(), planes = in.u16(), bits = in.u16(),
                     bytes = in.u32(), id = in.u16();
            // The cursor height is halved for the same reason as in DumpDib(): it counts image and
            // mask.
            os << "  image " << id << ": " << w << "x" << h / 2 << " planes " << planes << " bits "
               << bits << " bytes " << bytes << "\n";
        }
    }
}

// Walks the sibling nodes between the cursor and end, calling itself for the children of a node
// with a narrower end and a deeper indent. The key, and then the type word, decide how a node's
// value is read.
void DumpVersionNode(In& in, size_t end, int depth, std::ostream& os) {
    while (true) {
        in.align4();
        // Fewer than 6 bytes cannot hold the three header words, so what remains is padding and
        // this level is finished.
        if (in.pos() + 6 > end) return;
        size_t start = in.pos();
        uint32_t len = in.u16(), valueLen = in.u16(), type = in.u16();
        // A length of at least 6 guarantees progress; with 0, the seek at the bottom would return
        // to the same node forever. The upper bound keeps a child inside its parent.
        if (len < 6 || start + len > end) in.fail("version node length " + std::to_string(len));
        std::string key = in.wstr();
        in.align4();
        std::string indent(size_t(depth) * 2 + 2, ' ');
        size_t nodeEnd = start + len;
        if (key == "VS_VERSION_INFO") {
            // The 13 values read below take exactly 52 bytes, so any other length would put the
            // children at the wrong offset.
            if (valueLen != 52)
                in.fail("fixed file info of " + std::to_string(valueLen) + " bytes");
            uint32_t f[13];
            for (auto& v : f) v = in.u32();
            char buf[256];
            // Each version is two 32-bit values with two 16-bit parts apiece: 0x00010002 and
            // 0x00030004 print as 1.2.3.4.
            snprintf(buf, sizeof buf,
                     "%sVS_FIXEDFILEINFO signature 0x%08X file %u.%u.%u.%u product %u.%u.%u.%u "
                     "mask 0x%X flags 0x%X "
                     "os 0x%X type %u subtype %u\n",
                     indent.c_str(), f[0], f[2] >> 16, f[2] & 0xFFFF, f[3] >> 16, f[3] & 0xFFFF,
                     f[4] >> 16, f[4] & 0xFFFF, f[5] >> 16, f[5] & 0xFFFF, f[6], f[7], f[8], f[9],
                     f[10]);
            os << buf;
            DumpVersionNode(in, nodeEnd, depth + 1, os);
        } else if (key == "Translation") {
            os << indent << "Translation";
            // Here valueLen counts bytes, four for each language and code page pair, so 8 gives
            // two pairs.
            for (uint32_t i = 0; i + 4 <= valueLen; i += 4) {
                uint32_t lang = in.u16(), cp = in.u16();
                os << " " << lang << "/" << cp;
            }
            os << "\n";
        } else if (type == 1 && valueLen) {
            std::string v;
            // For text values valueLen counts 16-bit characters, not bytes. Zero units, such as
            // the terminator, are read but left out of the output.
            for (uint32_t i = 0; i < valueLen; ++i) {
                uint32_t c = in.u16();
                if (c) v += In::Utf8(c);
            }
            os << indent << key << " = " << Quote(v) << "\n";
        } else {
            os << indent << key << "\n";
            DumpVersionNode(in, nodeEnd, depth + 1, os);
        }
        // Moves to the end given by the node's own length, however much of it was decoded, so the
        // next sibling is found even when a value was only partly read.
        in.seek(nodeEnd);
    }
}

const char* TypeName(uint32_t t) {
    switch (t) {
        case kCursor:
            return "RT_CURSOR";
        case kBitmap:
            return "RT_BITMAP";
        case kIcon:
            return "RT_ICON";
        case kDialog:
            return "RT_DIALOG";
        case kString:
            return "RT_STRING";
        case kGroupCursor:
            return "RT_GROUP_CURSOR";
        case kGroupIcon:
            return "RT_GROUP_ICON";
        case kVersion:
            return "RT_VERSION";
        default:
            // Gives unknown types a neutral word; Dump() prints the number after it, as in "type
            // (24)".
            return "type";
    }
}

}  // namespace

// Checks the header and the whole directory and returns the resources in directory order. Each one
// gets its own copy of its bytes, so the result does not depend on blob staying alive.
std::vector<Resource> ReadBlob(const std::vector<uint8_t>& blob) {
    In in(blob.data(), blob.size(), "blob");
    for (char c : kMagic)
        if (in.u8() != static_cast<uint8_t>(c)) in.fail("not a resource blob (magic)");
    if (in.u32() != kBlobVersion) in.fail("unknown blob version");
    uint32_t count = in.u32();
    in.u32();
    // Dividing the space instead of multiplying count avoids overflow, and a false count is
    // refused before the loop starts.
    if (count > (blob.size() - kHeaderSize) / kEntrySize) in.fail("entry count beyond the blob");
    std::vector<Resource> out;
    for (uint32_t i = 0; i < count; ++i) {
        Resource r;
        r.type = in.u32();
        r.id = in.u32();
        r.language = in.u32();
        uint32_t offset = in.u32(), size = in.u32();
        // Subtracting after offset is known to be within the blob avoids the wrap that offset +
        // size could suffer in 32 bits.
        if (offset % 4 || offset > blob.size() || blob.size() - offset < size)
            in.fail("entry " + std::to_string(i) + " data outside the blob");
        // Entries must rise strictly by type, then id, then language. Because the test is >=, a
        // duplicate key is refused as well as a misplaced one.
        if (!out.empty() && std::tie(out.back().type, out.back().id, out.back().language) >=
                                std::tie(r.type, r.id, r.language))
            in.fail("entry " + std::to_string(i) + " out of order");
        r.data.assign(blob.begin() + offset, blob.begin() + offset + size);
        out.push_back(std::move(r));
    }
    return out;
}

// The directory is fully checked before any text is built. An Error from a later decoder passes
// through to the caller, and the text gathered so far is lost with the local stream.
std::string Dump(const std::vector<uint8_t>& blob) {
    std::ostringstream os;
    std::vector<Resource> all = ReadBlob(blob);
    os << all.size() << " resources\n";
    for (const Resource& r : all) {
        os << TypeName(r.type) << " (" << r.type << ") id " << r.id << " language " << r.language
           << ", " << r.data.size() << " bytes\n";
        // A fresh reader for each resource makes offsets and four-byte alignment start at 0 in its
        // own data, and stops a damaged resource from reading into its neighbour.
        In in(r.data.data(), r.data.size(),
              std::string(TypeName(r.type)) + " " + std::to_string(r.id));
        switch (r.type) {
            case kDialog:
                DumpDialog(in, os);
                break;
            case kString:
                DumpStrings(in, r.id, os);
                break;
            case kBitmap:
                DumpDib(in, os, false);
                break;
            case kIcon:
                DumpDib(in, os, true);
                break;
            case kCursor:
                // The hotspot's two words come before the DIB header and must be consumed first.
                // Separate statements keep x read before y.
                os << "  hotspot " << in.u16();
                os << "," << in.u16() << "\n";
                DumpDib(in, os, true);
                break;
            case kGroupIcon:
                DumpGroup(in, true, os);
                break;
            case kGroupCursor:
                DumpGroup(in, false, os);
                break;
            case kVersion:
                DumpVersionNode(in, r.data.size(), 0, os);
                break;
            // Other types get only the heading line; their contents are not decoded.
            default:
                break;
        }
    }
    return os.str();
}

}  // namespace rescomp
