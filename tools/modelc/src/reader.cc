// Data file -> description. Every read is checked against the end of the
// file; a count is accepted only when its entries can still fit.
#include <algorithm>
#include <vector>

#include "codec.h"
#include "core/byte_reader.h"

namespace modelc {
namespace {

// Decodes a data file into a JSON tree while LayoutModel drives it through the Codec calls. Dump
// checks the header and hands over the directory range; section then seeks to a part of the file,
// and the field methods read at the cursor and store each value in the object on top of the frame
// stack. The order of the calls therefore decides which bytes a field gets, and it must match the
// order in which Writer appended them. Problems are thrown as Error, with the path and offset of
// the field where they are known.
class Reader final : public Codec {
  public:
    Reader(int format, const uint8_t* data, size_t size, uint32_t dir_offset, uint32_t dir_end,
           Json& root)
        : Codec(format), in_(data, size), dir_offset_(dir_offset), dir_end_(dir_end) {
        stack_.push_back(Frame{&root, ""});
    }

    void section(int id, const char* key, Band b, bool object, const Body& body) override {
        // Ids start at 1: with the directory at 24, id 3 has its slot at 24 + 4 * 2 = 32. The
        // 64-bit sum cannot wrap.
        uint64_t slot = static_cast<uint64_t>(dir_offset_) + 4ull * static_cast<uint64_t>(id - 1);
        // A directory too short for this id simply does not have the section.
        if (slot >= dir_end_) return;
        in_.Seek(slot);
        cur_key_ = nullptr;
        cur_ = std::string("directory slot of id ") + std::to_string(id);
        uint32_t off = Get32();
        // Offset 0 marks a section that was not written, since Writer leaves unused slots at zero.
        if (off == 0 || !has(b)) return;
        if (off >= in_.size())
            Fail(std::string(key) + ": section offset " + std::to_string(off) +
                 " is past the end of the file");
        in_.Seek(off);
        if (object) {
            // While the child's frame is on the stack, writes go to the child and not to its
            // parent, so the pointer into the parent stays valid.
            Json& o = Top()[key] = Json::object();
            stack_.push_back(Frame{&o, key});
            body();
            stack_.pop_back();
        } else {
            // Without an object of its own, the body stores its fields in the enclosing one.
            body();
        }
    }

    uint32_t num(const char* key, Ty ty, Band b) override {
        // A field outside its band takes no bytes and gets no key; the layout sees 0 for it.
        if (!has(b)) return 0;
        At(key);
        uint32_t v = Get32();
        Top()[key] = Show(v, ty);
        return v;
    }

    uint32_t num16(const char* key, Ty ty, Band b) override {
        if (!has(b)) return 0;
        At(key);
        uint32_t v = in_.ReadU16();
        Check(2);
        // Only the JSON shows the sign: a stored 0xFFFF appears as -1, yet 65535 is returned, just
        // as Writer::num16 does.
        if (ty == Ty::I16 || ty == Ty::I32)
            Top()[key] = static_cast<int16_t>(v);
        else
            Top()[key] = v;
        return v;
    }

    void nums(const char* key, size_t n, Ty ty, Band b) override {
        if (!has(b)) return;
        At(key);
        Json a = Json::array();
        for (size_t i = 0; i < n; ++i) a.push_back(Show(Get32(), ty));
        Top()[key] = std::move(a);
    }

    void chars(const char* key, size_t n, Band b) override {
        if (!has(b)) return;
        At(key);
        // The cursor stays at the start of the field until the final Skip, so a message gives that
        // offset. Skip passes all n bytes, whatever follows the NUL.
        drv::ByteSpan text = in_.Span(in_.pos(), n);
        Check(n);
        auto nul = std::find(text.begin(), text.end(), 0);
        if (nul == text.end())
            Fail(Here() + ": text is not NUL-terminated within char[" + std::to_string(n) + "]");
        Top()[key] = Text(text.first(static_cast<size_t>(nul - text.begin())));
        in_.Skip(n);
    }

    void ztext(const char* key) override {
        At(key);
        drv::ByteSpan rest = in_.Rest();
        auto nul = std::find(rest.begin(), rest.end(), 0);
        if (nul == rest.end()) Fail(Here() + ": text runs to the end of the file without a NUL");
        const size_t len = static_cast<size_t>(nul - rest.begin());
        Top()[key] = Text(rest.first(len));
        // The NUL is consumed too: "abc" moves the cursor by 4.
        in_.Skip(len + 1);
    }

    void ctext(const char* key, size_t, bool optional, Band b) override {
        if (!has(b)) return;
        At(key);
        // The stored length includes the NUL, so an empty text has length 1, and 0 is left to mean
        // that an optional text was not given.
        uint32_t length = Get32();
        if (length == 0) {
            if (optional) return;
            Fail(Here() + ": counted text of length 0");
        }
        drv::ByteSpan text = in_.Take(length);
        Check(length);
        Top()[key] = Text(
            text.first(static_cast<size_t>(std::find(text.begin(), text.end(), 0) - text.begin())));
    }

    void bytes(const char* key, size_t n) override {
        At(key);
        // Rounds up to a multiple of 4: 6 becomes 6 + 2 = 8, and the outer % 4 keeps 8 at 8.
        size_t padded = n + (4 - n % 4) % 4;
        drv::ByteSpan stored = in_.Take(padded);
        Check(padded);
        Json a = Json::array();
        for (size_t i = 0; i < n; ++i) a.push_back(stored[i]);
        Top()[key] = std::move(a);
    }

    void pad(size_t n) override {
        cur_key_ = nullptr;
        // Padding has no key, so cur_ supplies the name for messages.
        cur_ = "padding";
        in_.Skip(n);
        Check(n);
    }

    void object(const char* key, const Body& body, Band b) override {
        if (!has(b)) return;
        Json& o = Top()[key] = Json::object();
        std::string p = Path(key);
        stack_.push_back(Frame{&o, p});
        body();
        stack_.pop_back();
    }

    uint32_t count(const char* key, size_t min_entry, Band b) override {
        At(key);
        // The count is read before the band is tested because Writer stores a zero count even
        // where the format lacks the list. Testing first would leave the cursor 4 bytes short.
        uint32_t n = Get32();
        if (!has(b)) return 0;
        if (n > 0x7FFFFFFFu)
            Fail(Here() + ": negative count " + std::to_string(static_cast<int32_t>(n)));
        // min_entry is the least space one entry takes; the test stops a damaged count before the
        // caller loops over it.
        if (!drv::CountFits(n, min_entry, in_.remaining()))
            Fail(Here() + ": count " + std::to_string(n) + " does not fit in the rest of the file");
        return n;
    }

    void entries(const char* key, uint32_t n, const Body& body, Band b) override {
        if (!has(b)) return;
        Json& a = Top()[key] = Json::array();
        std::string base = Path(key);
        for (uint32_t i = 0; i < n; ++i) {
            a.push_back(Json::object());
            // a.back() moves when the list grows, so the frame is popped before the next
            // push_back.
            stack_.push_back(Frame{&a.back(), base + "[" + std::to_string(i) + "]"});
            body();
            stack_.pop_back();
        }
    }

    void values(const char* key, uint32_t n, size_t arity, Ty ty, Band b) override {
        if (!has(b)) return;
        At(key);
        // Each entry takes 4 * arity bytes: three pairs need 24. Arity 1 gives a plain list, a
        // larger arity a list of lists.
        if (!drv::CountFits(n, 4 * arity, in_.remaining()))
            Fail(Here() + ": " + std::to_string(n) + " values do not fit in the rest of the file");
        Json a = Json::array();
        for (uint32_t i = 0; i < n; ++i) {
            if (arity == 1) {
                a.push_back(Show(Get32(), ty));
                continue;
            }
            Json t = Json::array();
            for (size_t k = 0; k < arity; ++k) t.push_back(Show(Get32(), ty));
            a.push_back(std::move(t));
        }
        Top()[key] = std::move(a);
    }

    void lists(const char* key, uint32_t n, Ty ty, Band b) override {
        if (!has(b)) return;
        At(key);
        Json a = Json::array();
        for (uint32_t i = 0; i < n; ++i) {
            // Each inner list carries its own length word, checked against what is left before its
            // values are read.
            uint32_t m = Get32();
            if (!drv::CountFits(m, 4, in_.remaining()))
                Fail(Here() + ": list of " + std::to_string(m) + " values does not fit");
            Json l = Json::array();
            for (uint32_t k = 0; k < m; ++k) l.push_back(Show(Get32(), ty));
            a.push_back(std::move(l));
        }
        Top()[key] = std::move(a);
    }

    // Only Writer has to react to a field the format cannot hold; here there is nothing to read.
    void absent(const char*) override {}

  private:
    struct Frame {
        // Points into the tree that Dump owns, which must outlive the Reader.
        Json* obj;
        std::string path;
    };

    [[noreturn]] void Fail(const std::string& msg) const { throw Error(msg); }
    Json& Top() { return *stack_.back().obj; }
    std::string Path(const char* key) const {
        const std::string& p = stack_.back().path;
        return p.empty() ? std::string(key) : p + "." + key;
    }
    // The field being read; its path is spelled out only for a message.
    void At(const char* key) {
        // Only the pointer is kept, so the key must stay alive until the next field begins.
        cur_key_ = key;
        cur_.clear();
    }
    std::string Here() const {
        std::string where = cur_key_ ? Path(cur_key_) : cur_;
        return where + " (offset " + std::to_string(in_.pos()) + ")";
    }
    // A read past the end stops the dump at once, naming the field; a failed read
    // leaves the cursor where the field starts.
    void Check(size_t n) const {
        if (!in_.ok())
            Fail(Here() + ": runs past the end of the file (" + std::to_string(n) +
                 " bytes needed, " + std::to_string(in_.remaining()) + " left)");
    }
    uint32_t Get32() {
        uint32_t v = in_.ReadU32();
        Check(4);
        return v;
    }
    static Json Text(drv::ByteSpan bytes) {
        return BytesToUtf8(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // Values that do not fit their type are shown as stored, so that the dump
    // stays faithful; compiling such a dump again is refused with the field.
    static Json Show(uint32_t v, Ty ty) {
        switch (ty) {
            case Ty::I32:
                return static_cast<int32_t>(v);
            case Ty::I16:
                // The two ranges are the sign-extended 16-bit values: 0xFFFFFFFE shows as -2,
                // while 0x00012345 fits neither and shows as 74565.
                if (v <= 0x7FFF || v >= 0xFFFF8000u) return static_cast<int32_t>(v);
                return v;
            default:
                return v;
        }
    }

    drv::LeReader in_;
    // The directory covers dir_offset_ up to, but not including, dir_end_, counted from the start
    // of the file.
    uint32_t dir_offset_, dir_end_;
    const char* cur_key_ = nullptr;
    std::string cur_;
    std::vector<Frame> stack_;
};

}  // namespace

Json Dump(const uint8_t* data, size_t size) {
    if (!data || size < 24) throw Error("header: the file is shorter than its 24-byte header");
    drv::LeReader header(data, 24);
    static constexpr uint8_t kMagic[] = {'Q', 'J', 'S', 'F'};
    const drv::ByteSpan magic = header.Span(0, 4);
    if (!std::equal(magic.begin(), magic.end(), kMagic))
        throw Error("header: the magic is not \"QJSF\"");
    uint32_t total = header.U32(4);
    uint32_t dir_end = header.U32(8);
    uint32_t dir_offset = header.U32(12);
    // One word holds both numbers: 0x012F0002 means format 303, revision 2.
    uint32_t revision = header.U32(20) & 0xFFFF;
    int format = static_cast<int>(header.U32(20) >> 16);
    // Equality refuses a truncated file as well as one with bytes appended.
    if (total != size)
        throw Error("header: totalSize " + std::to_string(total) + " differs from the file size " +
                    std::to_string(size));
    if (format < kMinFormat || format > kMaxFormat)
        throw Error("header: format " + std::to_string(format) + " is outside 257 to 303");
    // Together the two tests give dir_offset <= dir_end <= size.
    if (dir_end > total || dir_offset > dir_end)
        throw Error("header: directory " + std::to_string(dir_offset) + " to " +
                    std::to_string(dir_end) + " does not lie inside the file");
    Json root = Json::object();
    root["format"] = format;
    char ver[32];
    std::snprintf(ver, sizeof ver, "%d.%02d.%03d.%03d", header.U8(19), header.U8(18), header.U8(17),
                  header.U8(16));
    root["dataVersion"] = ver;
    root["revision"] = revision;
    Reader r(format, data, size, dir_offset, dir_end, root);
    LayoutModel(r);
    return root;
}

}  // namespace modelc
