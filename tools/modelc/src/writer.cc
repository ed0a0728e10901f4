// Description -> data file.
#include <cinttypes>
#include <cstdio>
#include <set>

#include "codec.h"

namespace modelc {
namespace {

// Builds the binary image of a description. Compile reads the top-level settings, reserves zeroed
// room for the header and directory, and lets LayoutModel drive a Writer, which looks up each
// field by key and appends its bytes. The header and directory are filled in last, when the size
// and the section offsets are known. Scopes follow the nesting of the description and collect the
// keys the layout consumed, so that a misspelt key is refused when its scope ends. Bad input is
// thrown as Error with the path of the field. The text helpers at the end convert between UTF-8
// and one byte per character.
const char* TyName(Ty ty) {
    switch (ty) {
        case Ty::U32:
            return "u32";
        case Ty::I32:
            return "i32";
        case Ty::U16:
            return "u16";
        case Ty::I16:
            return "i16";
        case Ty::U8:
            return "u8";
    }
    return "?";
}

// One level of nesting being written. Keys are added to used as they are consumed or dropped, and
// CheckScope refuses those of obj that are not in it.
struct Scope {
    const Json* obj;  // an object, or null when the object was not given
    std::string path;
    std::set<std::string> used;
};

class Writer final : public Codec {
  public:
    // The scopes point into root, so the description must outlive the Writer.
    Writer(int format, bool drop, const Json& root) : Codec(format), drop_(drop) {
        scopes_.push_back(Scope{&root, "", {}});
    }

    std::vector<uint8_t>& out() { return out_; }
    std::vector<uint32_t>& slots() { return slots_; }
    // The root scope is never left through Leave, so Compile calls this once the layout is done,
    // naming the keys it read itself.
    void CheckUnknown(const std::set<std::string>& also_known) {
        for (auto& k : also_known) scopes_.back().used.insert(k);
        CheckScope(scopes_.back());
    }

    void section(int id, const char* key, Band b, bool object, const Body& body) override {
        const Json* v = Find(key);
        // The slot stays 0, which Reader::section takes as a section that is not there.
        if (!v) return;
        if (!has(b)) {
            absent(key);
            return;
        }
        while (out_.size() % 4) out_.push_back(0);
        // Taken after the padding, so sections start at multiples of 4. Ids start at 1 and must
        // not exceed 96, the size of slots_.
        slots_[id - 1] = static_cast<uint32_t>(out_.size());
        if (object) {
            Use(key);
            Enter(v, key);
            body();
            Leave();
        } else {
            // Here key belongs to the current scope and is not marked yet; the body has to consume
            // it, or the final check calls it unknown.
            body();
        }
    }

    uint32_t num(const char* key, Ty ty, Band b) override {
        if (!has(b)) {
            absent(key);
            return 0;
        }
        // A key that was not given still writes 0, because the field's four bytes have to be there
        // for what follows to line up.
        uint32_t v = Number(key, ty);
        Put32(v);
        return v;
    }

    uint32_t num16(const char* key, Ty ty, Band b) override {
        if (!has(b)) {
            absent(key);
            return 0;
        }
        // Narrows the range check to 16 bits whatever width the layout names. -1 passes as i16,
        // and the mask turns it into 0xFFFF.
        Ty t16 = ty == Ty::I16 || ty == Ty::I32 ? Ty::I16 : Ty::U16;
        uint32_t v = Number(key, t16) & 0xFFFFu;
        out_.push_back(static_cast<uint8_t>(v));
        out_.push_back(static_cast<uint8_t>(v >> 8));
        return v;
    }

    void nums(const char* key, size_t n, Ty ty, Band b) override {
        if (!has(b)) {
            absent(key);
            return;
        }
        const Json* v = Find(key);
        Use(key);
        if (!v) {
            // A list that was not given becomes n zeros, while one of the wrong length is refused
            // and not padded.
            for (size_t i = 0; i < n; ++i) Put32(0);
            return;
        }
        std::string p = Path(key);
        if (!v->is_array()) Fail(p + ": must be a list of " + std::to_string(n) + " numbers");
        if (v->size() != n)
            Fail(p + ": must hold exactly " + std::to_string(n) + " numbers, has " +
                 std::to_string(v->size()));
        for (size_t i = 0; i < n; ++i) Put32(Check((*v)[i], ty, p + "[" + std::to_string(i) + "]"));
    }

    void chars(const char* key, size_t n, Band b) override {
        if (!has(b)) {
            absent(key);
            return;
        }
        std::string s = Text(key);
        // One byte is kept for the NUL: char[8] takes at most 7 characters. n must be at least 1,
        // or n - 1 wraps around.
        if (s.size() > n - 1)
            Fail(Path(key) + ": text of " + std::to_string(s.size()) +
                 " characters does not fit in char[" + std::to_string(n) + "] (at most " +
                 std::to_string(n - 1) + ")");
        out_.insert(out_.end(), s.begin(), s.end());
        // Adds at least one zero, given the check above, and fills the field to exactly n bytes.
        out_.insert(out_.end(), n - s.size(), 0);
    }

    void ztext(const char* key) override {
        std::string s = Text(key);
        out_.insert(out_.end(), s.begin(), s.end());
        // No padding follows, so the size may now be odd; section aligns again before it records
        // an offset.
        out_.push_back(0);
    }

    void ctext(const char* key, size_t max_chars, bool optional, Band b) override {
        if (!has(b)) {
            absent(key);
            return;
        }
        // Leaving the key out writes the single word 0, whereas giving "" writes length 1 and a
        // NUL, so the two stay distinct when read back.
        if (optional && !Find(key)) {
            Put32(0);
            return;
        }
        std::string s = Text(key);
        if (s.size() > max_chars)
            Fail(Path(key) + ": text of " + std::to_string(s.size()) +
                 " characters is longer than " + std::to_string(max_chars));
        // The length counts the NUL: "abc" is stored as 4, then the three letters and a zero.
        Put32(static_cast<uint32_t>(s.size() + 1));
        out_.insert(out_.end(), s.begin(), s.end());
        out_.push_back(0);
    }

    void bytes(const char* key, size_t n) override {
        const Json* v = Find(key);
        Use(key);
        std::string p = Path(key);
        // Unlike the number fields, this one has no default: leaving it out is an error.
        if (!v || !v->is_array() || v->size() != n)
            Fail(p + ": must be a list of exactly " + std::to_string(n) + " byte values");
        for (size_t i = 0; i < n; ++i)
            out_.push_back(
                static_cast<uint8_t>(Check((*v)[i], Ty::U8, p + "[" + std::to_string(i) + "]")));
        // Pads to a multiple of 4, as Reader::bytes expects: 6 values are followed by two zeros.
        while (n % 4) {
            out_.push_back(0);
            ++n;
        }
    }

    void pad(size_t n) override { out_.insert(out_.end(), n, 0); }

    void object(const char* key, const Body& body, Band b) override {
        if (!has(b)) {
            absent(key);
            return;
        }
        const Json* v = Find(key);
        Use(key);
        if (v && !v->is_object()) Fail(Path(key) + ": must be an object");
        // v may be null here. The body still runs, Find then finds nothing, and number fields come
        // out as 0, so the object keeps its place in the file.
        Enter(v, key);
        body();
        Leave();
    }

    uint32_t count(const char* key, size_t, Band b) override {
        if (!has(b)) {
            absent(key);
            // The count word is stored even where the format lacks the list, because Reader::count
            // reads it before it looks at the band.
            Put32(0);
            return 0;
        }
        // The key is not marked as used here; the entries, values or lists call for the same key
        // does that.
        const Json* v = Find(key);
        uint32_t n = 0;
        if (v) {
            if (!v->is_array()) Fail(Path(key) + ": must be a list");
            if (v->size() > 0x7FFFFFFFu) Fail(Path(key) + ": too many entries");
            n = static_cast<uint32_t>(v->size());
        }
        Put32(n);
        return n;
    }

    void entries(const char* key, uint32_t n, const Body& body, Band b) override {
        if (!has(b)) {
            absent(key);
            return;
        }
        const Json* v = Find(key);
        Use(key);
        // Writing nothing agrees with the 0 that count stored for the same key.
        if (!v) return;
        std::string base = Path(key);
        for (uint32_t i = 0; i < n; ++i) {
            // The index is not range-checked, so n must not exceed the list's length; the number
            // returned by count meets this.
            const Json& e = (*v)[i];
            std::string p = base + "[" + std::to_string(i) + "]";
            if (!e.is_object()) Fail(p + ": must be an object");
            // Each entry has its own scope, so an unknown field is reported with its index, as in
            // "key[2].name".
            scopes_.push_back(Scope{&e, p, {}});
            body();
            Leave();
        }
    }

    void values(const char* key, uint32_t n, size_t arity, Ty ty, Band b) override {
        if (!has(b)) {
            absent(key);
            return;
        }
        const Json* v = Find(key);
        Use(key);
        if (!v) return;
        std::string base = Path(key);
        for (uint32_t i = 0; i < n; ++i) {
            const Json& e = (*v)[i];
            std::string p = base + "[" + std::to_string(i) + "]";
            if (arity == 1) {
                Put32(Check(e, ty, p));
                continue;
            }
            // With arity 2, an entry must be a pair such as [3, 4]; its numbers are stored one
            // after the other with no length word.
            if (!e.is_array() || e.size() != arity)
                Fail(p + ": must be a list of " + std::to_string(arity) + " numbers");
            for (size_t k = 0; k < arity; ++k)
                Put32(Check(e[k], ty, p + "[" + std::to_string(k) + "]"));
        }
    }

    void lists(const char* key, uint32_t n, Ty ty, Band b) override {
        if (!has(b)) {
            absent(key);
            return;
        }
        const Json* v = Find(key);
        Use(key);
        if (!v) return;
        std::string base = Path(key);
        for (uint32_t i = 0; i < n; ++i) {
            const Json& e = (*v)[i];
            std::string p = base + "[" + std::to_string(i) + "]";
            if (!e.is_array()) Fail(p + ": must be a list of numbers");
            // Each inner list is preceded by its length: [[5], []] is stored as the words 1, 5, 0.
            Put32(static_cast<uint32_t>(e.size()));
            for (size_t k = 0; k < e.size(); ++k)
                Put32(Check(e[k], ty, p + "[" + std::to_string(k) + "]"));
        }
    }

    void absent(const char* key) override {
        // Only a field that was actually given can be refused or dropped.
        if (!Find(key)) return;
        if (drop_) {
            // Marking the key keeps CheckScope from refusing it. The value is not looked into, so
            // names inside a dropped object go unchecked.
            Use(key);
            return;
        }
        Fail(Path(key) + ": not stored at format " + std::to_string(fv()));
    }

  private:
    [[noreturn]] static void Fail(const std::string& msg) { throw Error(msg); }

    std::string Path(const char* key) const {
        const std::string& p = scopes_.back().path;
        return p.empty() ? std::string(key) : p + "." + key;
    }
    const Json* Find(const char* key) const {
        const Json* o = scopes_.back().obj;
        // An object that was not given behaves like an empty one.
        if (!o || !o->is_object()) return nullptr;
        auto it = o->find(key);
        // A key set to null counts as given, so the type checks refuse it instead of using the
        // default.
        return it == o->end() ? nullptr : &*it;
    }
    void Use(const char* key) { scopes_.back().used.insert(key); }
    // The path is built from the parent before the new scope is pushed.
    void Enter(const Json* v, const char* key) { scopes_.push_back(Scope{v, Path(key), {}}); }
    void Leave() {
        CheckScope(scopes_.back());
        scopes_.pop_back();
    }
    static void CheckScope(const Scope& s) {
        if (!s.obj || !s.obj->is_object()) return;
        for (auto it = s.obj->begin(); it != s.obj->end(); ++it) {
            // A "comment" key is accepted at every level and never reaches the data file.
            if (it.key() == "comment" || s.used.count(it.key())) continue;
            Fail((s.path.empty() ? it.key() : s.path + "." + it.key()) + ": unknown field");
        }
    }

    void Put32(uint32_t v) {
        // Lowest byte first: 303 is stored as 2F 01 00 00.
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    uint32_t Number(const char* key, Ty ty) {
        const Json* v = Find(key);
        Use(key);
        if (!v) return 0;
        return Check(*v, ty, Path(key));
    }

    static uint32_t Check(const Json& v, Ty ty, const std::string& path) {
        int64_t x = 0;
        // Tested first because is_number_integer is true for unsigned numbers as well.
        if (v.is_number_unsigned()) {
            uint64_t u = v.get<uint64_t>();
            // Refusing large values here keeps the conversion to int64_t exact.
            if (u > 0xFFFFFFFFull)
                Fail(path + ": " + std::to_string(u) + " does not fit in " + TyName(ty));
            x = static_cast<int64_t>(u);
        } else if (v.is_number_integer()) {
            x = v.get<int64_t>();
        } else if (v.is_string()) {
            // Flags read better in hexadecimal: "0x8000000".
            const std::string& s = v.get_ref<const std::string&>();
            // The length limits allow one to eight digits after 0x, so u cannot exceed 32 bits.
            if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
                Fail(path + ": \"" + s + "\" is not a number (write 123 or \"0x7b\")");
            uint64_t u = 0;
            for (size_t i = 2; i < s.size(); ++i) {
                char ch = s[i];
                int d = ch >= '0' && ch <= '9'   ? ch - '0'
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                 : -1;
                if (d < 0) Fail(path + ": \"" + s + "\" is not a hexadecimal number");
                // "0x7b" gives 7, then 7 * 16 + 11 = 123.
                u = u * 16 + static_cast<uint64_t>(d);
            }
            x = static_cast<int64_t>(u);
        } else {
            // Fractional notation ends up here too, so 1.0 is refused just like 1.5.
            Fail(path + ": must be an integer");
        }
        int64_t lo = 0, hi = 0;
        switch (ty) {
            case Ty::U32:
                lo = 0;
                hi = 0xFFFFFFFFll;
                break;
            case Ty::I32:
                lo = INT32_MIN;
                hi = INT32_MAX;
                break;
            case Ty::U16:
                lo = 0;
                hi = 0xFFFF;
                break;
            case Ty::I16:
                lo = -32768;
                hi = 32767;
                break;
            case Ty::U8:
                lo = 0;
                hi = 255;
                break;
        }
        // Hexadecimal is read as a plain positive number: "0xFFFFFFFF" is refused for i32, where
        // -1 has to be written.
        if (x < lo || x > hi)
            Fail(path + ": " + std::to_string(x) + " does not fit in " + TyName(ty));
        return static_cast<uint32_t>(x);  // i16 and i32 are stored sign-extended
    }

    // The result has one byte per character, so the callers' length checks count characters and
    // not UTF-8 bytes. A key that was not given yields an empty text.
    std::string Text(const char* key) {
        const Json* v = Find(key);
        Use(key);
        if (!v) return std::string();
        if (!v->is_string()) Fail(Path(key) + ": must be a text");
        std::string bytes;
        if (!Utf8ToBytes(v->get_ref<const std::string&>(), &bytes))
            Fail(Path(key) +
                 ": text holds a character that a stored text cannot (U+0001 to U+00FF only)");
        return bytes;
    }

    bool drop_;
    std::vector<Scope> scopes_;
    std::vector<uint8_t> out_;
    // Section offsets by id - 1; 0 stands for a section that was not written.
    std::vector<uint32_t> slots_ = std::vector<uint32_t>(96, 0);
};

// Overwrites four bytes in place, lowest first; b must already reach at + 4.
void Store32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int64_t TopInt(const Json& d, const char* key, int64_t lo, int64_t hi, int64_t dflt) {
    auto it = d.find(key);
    if (it == d.end()) return dflt;
    if (!it->is_number_integer()) throw Error(std::string(key) + ": must be an integer");
    int64_t v = it->get<int64_t>();
    // A number above INT64_MAX would turn negative in the conversion, so it is replaced by hi + 1
    // to make the range test fail.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        v = hi + 1;
    if (v < lo || v > hi)
        throw Error(std::string(key) + ": " + std::to_string(v) + " is outside " +
                    std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

}  // namespace

std::vector<uint8_t> Compile(const Json& d, const CompileOptions& options) {
    if (!d.is_object()) throw Error("the description must be a JSON object");
    int format = options.format;
    // Format 0 in the options means that the description's own format applies, and it must then be
    // present.
    if (format == 0) {
        if (d.find("format") == d.end())
            throw Error("format: missing (the file's format version, 257 to 303)");
        format = static_cast<int>(TopInt(d, "format", kMinFormat, kMaxFormat, 0));
    } else if (format < kMinFormat || format > kMaxFormat) {
        throw Error("format: " + std::to_string(format) + " is outside 257 to 303");
    } else {
        // The result is not used: the option wins, but a format in the description still has to be
        // valid.
        TopInt(d, "format", kMinFormat, kMaxFormat, 0);
    }
    uint32_t revision = static_cast<uint32_t>(TopInt(d, "revision", 0, 0xFFFF, 0));
    uint8_t ver[4] = {0, 0, 0, 0};  // shown as ver[3].ver[2].ver[1].ver[0]
    if (auto it = d.find("dataVersion"); it != d.end()) {
        unsigned a, b, c2, e;
        char tail;
        if (!it->is_string() ||
            std::sscanf(it->get_ref<const std::string&>().c_str(), "%u.%u.%u.%u%c", &a, &b, &c2, &e,
                        &tail) != 4 ||
            a > 255 || b > 255 || c2 > 255 || e > 255)
            throw Error("dataVersion: must be a text \"a.b.c.d\" of four numbers 0 to 255");
        ver[3] = static_cast<uint8_t>(a);
        ver[2] = static_cast<uint8_t>(b);
        ver[1] = static_cast<uint8_t>(c2);
        ver[0] = static_cast<uint8_t>(e);
    }

    Writer w(format, options.drop_unstored, d);
    auto& out = w.out();
    // Reserves 24 + 384 = 408 bytes before the layout runs, because section takes the current size
    // as the file offset.
    out.assign(24 + 4 * 96, 0);
    LayoutModel(w);
    w.CheckUnknown({"format", "revision", "dataVersion"});
    while (out.size() % 4) out.push_back(0);
    // The size and the section offsets are stored in 32 bits.
    if (out.size() > 0xFFFFFFFFull) throw Error("the data file would be larger than 4 GiB");

    out[0] = 'Q';
    out[1] = 'J';
    out[2] = 'S';
    out[3] = 'F';
    Store32(out, 4, static_cast<uint32_t>(out.size()));
    // The directory's end, then its start: 408 and 24, the pair Dump reads as dir_end and
    // dir_offset.
    Store32(out, 8, 24 + 4 * 96);
    Store32(out, 12, 24);
    for (int i = 0; i < 4; ++i) out[16 + i] = ver[i];
    // Format in the high half, revision in the low half; TopInt limited revision to 16 bits, so
    // the two cannot overlap.
    Store32(out, 20, revision | (static_cast<uint32_t>(format) << 16));
    for (size_t i = 0; i < 96; ++i) Store32(out, 24 + 4 * i, w.slots()[i]);
    return out;
}

std::string BytesToUtf8(const std::string& bytes) {
    std::string s;
    for (unsigned char ch : bytes) {
        if (ch < 0x80) {
            s.push_back(static_cast<char>(ch));
        } else {
            // Bytes from 0x80 up become two: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            s.push_back(static_cast<char>(0xC0 | (ch >> 6)));
            s.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
        }
    }
    return s;
}

bool Utf8ToBytes(const std::string& utf8, std::string* bytes) {
    bytes->clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(utf8[i]);
        // A NUL inside the text would end it early when the file is read back.
        if (ch == 0) return false;
        if (ch < 0x80) {
            bytes->push_back(static_cast<char>(ch));
            continue;
        }
        // Only the lead bytes C2 and C3 encode U+0080 to U+00FF. C3 A9 gives (3 << 6) | 0x29 =
        // 0xE9; other lead bytes, or a lead byte at the very end, are refused.
        if ((ch == 0xC2 || ch == 0xC3) && i + 1 < utf8.size()) {
            unsigned char c2 = static_cast<unsigned char>(utf8[i + 1]);
            if ((c2 & 0xC0) != 0x80) return false;
            bytes->push_back(static_cast<char>(((ch & 0x03) << 6) | (c2 & 0x3F)));
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace modelc
