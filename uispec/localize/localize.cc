// The localisation engine. The cache file is input like any other file: it
// is checked on every open (header, offsets as the table derives them, counts
// within the file, entries inside their data areas, strings NUL-ended, dialog
// templates walked within their size) and whatever fails the check is taken
// from the resource module instead.
#include "localize.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Serves a module's strings and dialog templates in another language from a cache file kept beside
// the module. The constructor derives the paths of the text file, its companion and the cache from
// the module's own path. IsCacheValid compares the stamps in the cache header with the present
// files, and BuildCache merges the module's resources with the texts into a new cache. LoadString
// and LoadDialogTemplate open the cache anew on each call, have ReadRcb check it, and fall back to
// the module's resource. They don't test for staleness themselves: the caller asks IsCacheValid
// and rebuilds.
constexpr size_t kHeader = sizeof(RcbHeader);
constexpr size_t kEntry = sizeof(RcbIndexEntry);
// Bytes gathered before a write to the cache, and also the most one localised dialog may take. A
// longer string is written past the buffer instead.
constexpr size_t kDialogBuffer = 61440;
constexpr UINT kLastId = 32767;
constexpr char kMagic[4] = {'L', 'C', 'B', 'N'};

// ---- Little helpers ------------------------------------------------------------
std::u16string Dec(uint32_t n) {
    std::u16string s;
    // The test comes after the first round so that 0 gives "0" and not an empty text.
    do {
        // Digits come out lowest first, so each goes to the front: 120 grows as "0", "20", "120".
        s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n);
    return s;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string Trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::u16string(s.substr(b, e - b));
}

// A decimal i16 (blanks around it allowed); false for anything else.
bool DecimalI16(const std::u16string& text, int16_t& out) {
    std::u16string t = Trim(text);
    size_t i = 0;
    bool neg = false;
    // Either sign is stepped over, but only a minus sets neg.
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
    // Nothing is left after the blanks and the sign: an empty text or a lone "-" is no number.
    if (i == t.size()) return false;
    int32_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return false;
        v = v * 10 + (t[i] - u'0');
        // Checked at each digit, so v can't overflow however long the text is. 32768 itself passes
        // here because "-32768" is valid; without the minus it is refused below.
        if (v > 32768) return false;
    }
    if (neg) v = -v;
    if (v < -32768 || v > 32767) return false;
    out = static_cast<int16_t>(v);
    return true;
}

// Put together byte by byte, low byte first, so p may be an odd address, as happens inside
// templates and file blocks.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Sets the thread locale for a scope and restores it on every way out.
class LocaleScope {
  public:
    // Language 0 means that none is named, and the thread's locale is then left alone.
    explicit LocaleScope(DWORD langId) {
        if (langId) {
            saved_ = GetThreadLocale();
            set_ = SetThreadLocale(MAKELCID(langId, SORT_DEFAULT)) != FALSE;
        }
    }
    ~LocaleScope() {
        // Restores only what was really changed: saved_ holds no usable locale unless the
        // constructor got that far.
        if (set_) SetThreadLocale(saved_);
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

  private:
    LCID saved_ = 0;
    bool set_ = false;
};

// A file handle closed on every way out.
class File {
  public:
    // An empty path yields a closed file without asking the system, so callers can pass a path
    // that was never set and just test ok().
    File(const std::u16string& path, DWORD access, DWORD share, DWORD disposition)
        : h_(path.empty() ? INVALID_HANDLE_VALUE
                          : CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // May be called again: the handle is reset, so the destructor does nothing after an early
    // close.
    void close() {
        if (ok()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    uint64_t size() const {
        DWORD high = 0;
        DWORD low = GetFileSize(h_, &high);
        return uint64_t(high) << 32 | low;
    }
    // Reads exactly n bytes at `offset`.
    bool readAt(uint64_t offset, void* out, size_t n) {
        // The offset goes to the system as a signed 32-bit number with no high part, so one past 2
        // GB would turn negative and seek backwards.
        if (offset > 0x7FFFFFFF || n > 0x7FFFFFFF) return false;
        if (SetFilePointer(h_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER)
            return false;
        DWORD got = 0;
        // A short read counts as a failure, so a caller never works on a partly filled buffer.
        return ReadFile(h_, out, static_cast<DWORD>(n), &got, nullptr) && got == n;
    }
    bool write(const void* data, size_t n) {
        DWORD put = 0;
        return n <= 0x7FFFFFFF && WriteFile(h_, data, static_cast<DWORD>(n), &put, nullptr) &&
               put == n;
    }
    bool seek(uint32_t offset) {
        return SetFilePointer(h_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) !=
               INVALID_SET_FILE_POINTER;
    }

  private:
    HANDLE h_;
};

// ---- The cache file, checked -------------------------------------------------
// Reads from a file or from bytes in memory (the fuzzer's way in).
struct Source {
    // When data is set the bytes come from memory and file isn't touched; otherwise file must be
    // set. size bounds the reads in both cases and must be filled in by the caller.
    File* file = nullptr;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    bool read(uint64_t offset, void* out, size_t n) {
        // Subtracting instead of adding keeps the test free of overflow. With size 100, offset 90
        // and n 20, only 10 bytes remain and the read is refused.
        if (offset > size || size - offset < n) return false;
        if (data) {
            memcpy(out, data + offset, n);
            return true;
        }
        return file->readAt(offset, out, n);
    }
};

struct Rcb {
    RcbHeader header{};
    std::vector<RcbIndexEntry> dialogs, strings;
};

// The header and both indexes, every field checked against the file.
bool ReadRcb(Source& src, Rcb& rcb) {
    if (src.size < kHeader || !src.read(0, &rcb.header, kHeader)) return false;
    const RcbHeader& h = rcb.header;
    // BuildCache writes the magic last, so a file whose building stopped halfway fails here.
    if (memcmp(h.magic, kMagic, 4) != 0 || h.formatVersion != 1 || h.dialogIndexOffset != kHeader)
        return false;
    uint64_t entries = uint64_t(h.dialogCount) + h.stringCount;
    // The counts are held against the file's size before the vectors are resized, so a wild count
    // can't ask for more memory than the file could fill.
    if (entries > (src.size - kHeader) / kEntry) return false;
    // The offsets aren't merely in range but must equal what the counts give: with 2 dialogs the
    // string index starts two entries after the header.
    if (h.stringIndexOffset != kHeader + kEntry * uint64_t(h.dialogCount)) return false;
    if (h.dialogDataOffset != kHeader + kEntry * entries) return false;
    // The string data begins where the dialog data ends, so this one offset fixes the length of
    // both areas used below.
    if (h.stringDataOffset < h.dialogDataOffset || h.stringDataOffset > src.size) return false;
    rcb.dialogs.resize(h.dialogCount);
    rcb.strings.resize(h.stringCount);
    if (h.dialogCount && !src.read(h.dialogIndexOffset, rcb.dialogs.data(), kEntry * h.dialogCount))
        return false;
    if (h.stringCount && !src.read(h.stringIndexOffset, rcb.strings.data(), kEntry * h.stringCount))
        return false;
    uint64_t dialogArea = h.stringDataOffset - h.dialogDataOffset,
             stringArea = src.size - h.stringDataOffset;
    // Entry offsets count from the start of their own data area, not of the file. An entry of
    // offset 0 and size 0, as BuildCache leaves for an id without a text, passes.
    for (const RcbIndexEntry& e : rcb.dialogs)
        if (e.offset > dialogArea || dialogArea - e.offset < e.size) return false;
    // Strings are UTF-16, so an odd size is refused along with one that leaves the area.
    for (const RcbIndexEntry& e : rcb.strings)
        if (e.offset > stringArea || stringArea - e.offset < e.size || e.size % 2) return false;
    return true;
}

// With duplicate ids the first entry wins. The result points into the vector and is good only
// while that vector is unchanged.
const RcbIndexEntry* FirstWithId(const std::vector<RcbIndexEntry>& index, UINT id) {
    for (const RcbIndexEntry& e : index)
        if (e.id == id) return &e;
    return nullptr;
}

// The text of a held string: NUL-ended UTF-16 of the entry's size.
bool ReadCachedString(Source& src, const Rcb& rcb, UINT id, std::u16string& text) {
    const RcbIndexEntry* e = FirstWithId(rcb.strings, id);
    // Size 0 marks an id that the module has but the cache holds no text for; false sends the
    // caller on to the module.
    if (!e || e->size == 0) return false;
    std::vector<uint8_t> bytes(e->size);
    if (!src.read(uint64_t(rcb.header.stringDataOffset) + e->offset, bytes.data(), e->size))
        return false;
    if (e->size < 2 || Get16(bytes.data() + e->size - 2) != 0) return false;
    text.clear();
    // Stops before the closing NUL: an entry of 6 bytes gives the units at 0 and 2. A NUL further
    // in ends the text early.
    for (size_t i = 0; i + 2 < e->size; i += 2) {
        uint16_t c = Get16(bytes.data() + i);
        if (!c) break;
        text.push_back(c);
    }
    return true;
}

// block is replaced only on success, so a failed read leaves what the caller had.
bool ReadCachedDialog(Source& src, const Rcb& rcb, UINT id, std::unique_ptr<uint8_t[]>& block) {
    const RcbIndexEntry* e = FirstWithId(rcb.dialogs, id);
    if (!e || e->size == 0) return false;
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[e->size]);
    if (!b || !src.read(uint64_t(rcb.header.dialogDataOffset) + e->offset, b.get(), e->size))
        return false;
    // The template is later handed out as a bare pointer without its size, so whoever walks it
    // then can't check its bounds. That has to be done here.
    if (!localize::CheckDialogTemplate(b.get(), e->size)) return false;
    block = std::move(b);
    return true;
}

// ---- Dialog templates --------------------------------------------------------
// A reader that cannot leave its bytes.
class Walk {
  public:
    // A failure sticks: once a step would leave the bytes, the position stays put and later steps
    // fail too. Shape can therefore take several steps and test ok() once.
    Walk(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    bool skip(size_t k) {
        if (!ok_ || pos_ > n_ || n_ - pos_ < k) return ok_ = false;
        pos_ += k;
        return true;
    }
    uint16_t word() {
        // Gives 0 on failure, which also ends the loop in sz; the caller tells it from a real 0 by
        // ok().
        if (!skip(2)) return 0;
        return Get16(p_ + pos_ - 2);
    }
    // A NUL-ended UTF-16 text.
    bool sz() {
        while (ok_) {
            if (word() == 0) break;
        }
        return ok_;
    }
    // A text or 0xFFFF and an ordinal; tells which.
    bool szOrOrd(bool& ordinal) {
        // skip(0) moves nothing and only tests the state. The first word is then looked at without
        // being consumed, because a text starts with that very word.
        if (!skip(0) || n_ - pos_ < 2) return ok_ = false;
        ordinal = Get16(p_ + pos_) == 0xFFFF;
        // The ordinal form is the 0xFFFF mark and one more word, 4 bytes in all.
        if (ordinal) return skip(4);
        return sz();
    }
    bool align4() {
        // Rounds up to a multiple of four counted from the start of the template: 13 becomes 16,
        // 16 stays.
        size_t a = (pos_ + 3) & ~size_t(3);
        if (a > n_) {
            // The last item may end unpadded.
            return ok_ = false;
        }
        pos_ = a;
        return ok_;
    }
    const uint8_t* at(size_t i) const { return p_ + i; }

  private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Layout of one template, found by walking it.
struct TemplateShape {
    // True for the extended template form, whose fixed parts have other sizes and another order.
    // The positions below are byte offsets into the template walked, so that
    // LocalizeDialogTemplate can copy the stretches between the texts it replaces.
    bool ex = false;
    uint32_t style = 0;
    uint16_t count = 0;
    size_t titleStart = 0, titleEnd = 0;  // the caption
    // Both stay 0 when the style has no DS_SETFONT, as the template then carries no font.
    size_t fontStart = 0, fontEnd = 0;    // the point size up to the end of the face name
    size_t headerEnd = 0;
    struct Item {
        size_t start = 0, titleStart = 0, titleEnd = 0, end = 0;
        bool titleIsText = false;
        uint16_t id = 0;
    };
    std::vector<Item> items;
};

// Walks the header and then count items, noting where the replaceable texts lie. False means that
// something runs past n; s may then be partly filled and must not be used.
bool Shape(const uint8_t* p, size_t n, TemplateShape& s) {
    Walk w(p, n);
    if (n < 4) return false;
    // An extended template opens with the words 1 and 0xFFFF; a classic one starts straight with
    // its style.
    s.ex = Get16(p) == 1 && Get16(p + 2) == 0xFFFF;
    // Passes the version, the mark, the help id and the extended style, 12 bytes that stand before
    // the style in this form.
    if (s.ex && !w.skip(12)) return false;
    uint32_t low = w.word();
    uint32_t high = w.word();
    s.style = low | high << 16;
    // The classic form has its extended style after the style.
    if (!s.ex) w.skip(4);
    s.count = w.word();
    // The position and size of the dialog, four words.
    w.skip(8);
    bool ordinal = false;
    w.szOrOrd(ordinal);  // menu
    w.szOrOrd(ordinal);  // class
    s.titleStart = w.pos();
    w.sz();
    s.titleEnd = w.pos();
    if (s.style & DS_SETFONT) {
        s.fontStart = w.pos();
        // The extended form holds weight, italic and character set after the point size, 6 bytes
        // together; the classic one has only the point size.
        w.skip(s.ex ? 6 : 2);
        w.sz();
        s.fontEnd = w.pos();
    }
    // Gathers any failure of the header steps above, whose results weren't looked at one by one.
    if (!w.ok()) return false;
    s.headerEnd = w.pos();
    for (uint16_t i = 0; i < s.count; ++i) {
        TemplateShape::Item item;
        // Items start on four-byte boundaries, so the padding after the previous one is passed
        // first.
        if (!w.align4()) return false;
        item.start = w.pos();
        if (!w.skip(s.ex ? 24 : 18)) return false;
        // The id follows the item's styles and its four position words. In the extended form it is
        // 32 bits wide and only the low word is taken.
        item.id = Get16(p + item.start + (s.ex ? 20 : 16));
        w.szOrOrd(ordinal);  // class
        item.titleStart = w.pos();
        w.szOrOrd(ordinal);
        item.titleIsText = !ordinal;
        item.titleEnd = w.pos();
        // The classic form's creation-data size word counts itself.
        uint16_t extra = w.word();
        // A size that counts itself can't be 1, and the subtraction below would go under zero.
        if (!s.ex && extra == 1) return false;
        // A classic size word of 6 leaves 4 bytes to pass and 0 leaves none; in the extended form
        // 6 means 6 bytes.
        w.skip(!s.ex && extra ? extra - 2 : extra);
        if (!w.ok()) return false;
        item.end = w.pos();
        s.items.push_back(item);
    }
    return true;
}

// Output that refuses to pass its capacity.
class Out {
  public:
    Out(uint8_t* p, size_t cap) : p_(p), cap_(cap) {}
    bool put(const void* data, size_t n) {
        // As in Walk the failure sticks: after one piece that doesn't fit nothing more is written,
        // even if it would fit, so the output never has a gap. The caller needs to test ok() only
        // at the end.
        if (!ok_ || cap_ - pos_ < n) return ok_ = false;
        // An empty piece may come with a null pointer, which memcpy must not get.
        if (n) memcpy(p_ + pos_, data, n);
        pos_ += n;
        return true;
    }
    bool text(const std::u16string& s) {
        for (char16_t c : s) {
            uint8_t b[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
            put(b, 2);
        }
        uint8_t z[2] = {0, 0};
        return put(z, 2);
    }
    bool align4() {
        static const uint8_t zero[4] = {};
        // Bytes missing to the next multiple of four: position 14 needs 2, position 16 none. The
        // outer remainder turns a 4 into 0.
        return put(zero, (4 - pos_ % 4) % 4);
    }
    uint8_t* at(size_t i) { return p_ + i; }
    size_t pos() const { return pos_; }
    bool ok() const { return ok_; }

  private:
    uint8_t* p_;
    size_t cap_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Puts back the commas of a caption that SplitAtCommas cut. "0,0,50,14,Yes, all" has "Yes" and "
// all" as parts 4 and 5, and joining from 4 gives "Yes, all" again.
std::u16string JoinFrom(const std::vector<std::u16string>& parts, size_t first) {
    std::u16string s;
    for (size_t i = first; i < parts.size(); ++i) {
        if (i > first) s += u',';
        s += parts[i];
    }
    return s;
}

// A part that is missing, empty or no number leaves the template's own value standing: "10,,50,14"
// moves x and keeps y.
void SetI16(uint8_t* p, const std::vector<std::u16string>& parts, size_t i) {
    int16_t v;
    if (i < parts.size() && DecimalI16(parts[i], v)) Put16(p, static_cast<uint16_t>(v));
}

// Module file version and write times.
bool ProductVersion(const std::u16string& path, uint32_t& ms, uint32_t& ls) {
    // Zeroed first, so a module without version data counts as 0 both when the cache is built and
    // when it is compared.
    ms = ls = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    if (!size) return false;
    std::vector<uint8_t> block(size);
    VS_FIXEDFILEINFO* f = nullptr;
    UINT len = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&f), &len) ||
        len < sizeof *f)
        return false;
    // The product version is what gets stored and compared, not the file version in the same
    // block.
    ms = f->dwProductVersionMS;
    ls = f->dwProductVersionLS;
    return true;
}

bool WriteTime(const std::u16string& path, FILETIME& t) {
    // A file that can't be opened leaves a zero time, which BuildCache then stores in the header.
    t = FILETIME{};
    File f(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    return f.ok() && GetFileTime(f.get(), nullptr, nullptr, &t);
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

std::u16string ModulePath(HMODULE module) {
    WCHAR buf[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(module, buf, MAX_PATH + 1);
    // A count above MAX_PATH means that the path filled the buffer and may be cut; an empty path
    // is returned rather than a wrong one.
    if (n == 0 || n > MAX_PATH) return {};
    return std::u16string(buf, n);
}

}  // namespace

// ---- Pure helpers -------------------------------------------------------------
namespace localize {

std::u16string UnescapeLocalizedText(const std::u16string& text) {
    std::u16string s = text;
    // Only a pair of quotes around the whole text goes; a single one at either end stays.
    if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') s = s.substr(1, s.size() - 2);
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != u'\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char16_t n = s[i + 1];
        switch (n) {
            case u'"':
                out += u'"';
                break;
            case u'\'':
                out += u'\'';
                break;
            case u'?':
                out += u'?';
                break;
            case u'\\':
                out += u'\\';
                break;
            case u'n':
                out += u'\n';
                break;
            case u'r':
                out += u'\r';
                break;
            case u't':
                out += u'\t';
                break;
            default:
                // An unknown pair keeps its backslash, so "\d" comes out as "\d".
                out += u'\\';
                out += n;
        }
        // Steps over the second character of the pair; the loop itself steps over the backslash.
        ++i;
    }
    return out;
}

// Empty parts are kept, since callers go by position: "a,,b" gives three parts, and an empty text
// gives one empty part.
std::vector<std::u16string> SplitAtCommas(const std::u16string& text) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (true) {
        size_t c = text.find(u',', start);
        parts.push_back(
            text.substr(start, c == std::u16string::npos ? std::u16string::npos : c - start));
        if (c == std::u16string::npos) return parts;
        start = c + 1;
    }
}

bool CheckDialogTemplate(const void* data, size_t size) {
    TemplateShape s;
    return data && Shape(static_cast<const uint8_t*>(data), size, s);
}

namespace {
// Each conversion as its length modifier, '*'s and type; '%n' refused.
bool Conversions(const std::u16string& f, std::u16string& sig) {
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != u'%') continue;
        if (++i >= f.size()) {
            sig += u"!";  // a lone % at the end
            break;
        }
        // "%%" prints a percent sign and takes no argument, so it leaves no trace in the
        // signature.
        if (f[i] == u'%') continue;
        std::u16string one;
        while (i < f.size() &&
               std::u16string_view(u"-+ #0").find(f[i]) != std::u16string_view::npos)
            ++i;
        // Reads a width or a precision. Digits are dropped because they don't change the
        // arguments, but a '*' takes an argument of its own and is recorded.
        auto digits = [&] {
            if (i < f.size() && f[i] == u'*') {
                one += u'*';
                ++i;
            }
            while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') ++i;
        };
        digits();
        if (i < f.size() && f[i] == u'.') {
            ++i;
            digits();
        }
        // Length modifiers decide how wide an argument is, so they go into the signature; the
        // digits are there for forms such as I64. "%-10ld of %*s" ends up as "ld|*s|".
        while (i < f.size() &&
               std::u16string_view(u"hlLqjztwI0123456789").find(f[i]) != std::u16string_view::npos)
            one += f[i++];
        if (i >= f.size()) {
            // The text ended before a type came; the mark keeps such a format from matching a
            // complete one.
            sig += u"!";
            break;
        }
        // "%n" writes through its argument instead of printing it, so a text holding it is refused
        // whatever the built-in one has.
        if (f[i] == u'n') return false;
        one += f[i];
        sig += one + u"|";
    }
    return true;
}
}  // namespace

bool SameConversions(const std::u16string& localized, const std::u16string& builtIn) {
    // The order counts as well as the kinds: "%s of %d" doesn't match "%d of %s", because
    // arguments are passed by position.
    std::u16string a, b;
    if (!Conversions(localized, a)) return false;
    Conversions(builtIn, b);
    return a == b;
}

// Takes the same path as a real load, but over bytes in memory. True means that the header and
// indexes hold; an entry that fails on its own doesn't change the answer, as a load would simply
// fall back to the module for it.
bool CheckRcb(const uint8_t* data, size_t size) {
    Source src;
    src.data = data;
    src.size = size;
    Rcb rcb;
    if (!ReadRcb(src, rcb)) return false;
    for (const RcbIndexEntry& e : rcb.strings) {
        std::u16string t;
        ReadCachedString(src, rcb, e.id, t);
    }
    for (const RcbIndexEntry& e : rcb.dialogs) {
        std::unique_ptr<uint8_t[]> b;
        ReadCachedDialog(src, rcb, e.id, b);
    }
    return true;
}

}  // namespace localize

// ---- CLocalize ----------------------------------------------------------------
CLocalize::CLocalize(HMODULE module) : module_(module) {
    std::u16string path;
#if defined(LOCALIZE_ANSI)
    char a[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(module, a, MAX_PATH + 1);
    if (n > 0 && n < MAX_PATH) {
        WCHAR w[MAX_PATH + 1];
        int k = MultiByteToWideChar(CP_ACP, 0, a, static_cast<int>(n), w, MAX_PATH);
        if (k > 0) path.assign(w, static_cast<size_t>(k));
    }
#else
    path = ModulePath(module);
    // With the path cleared the three file paths stay empty, which turns localisation off without
    // a further flag.
    if (path.size() >= MAX_PATH) path.clear();
#endif
    size_t slash = path.find_last_of(u'\\');
    if (!path.empty() && slash != std::u16string::npos) {
        std::u16string dir = path.substr(0, slash + 1), base = path.substr(slash + 1);
        size_t dot = base.find_last_of(u'.');
        if (dot != std::u16string::npos) base.resize(dot);
        // The text file goes by the first six characters of the module's name and the cache by the
        // whole name. C:\drv\printer01.dll uses printe.RCT and printe.RCP but printer01.RCB, so
        // modules with a common start share their texts while each keeps its own cache.
        std::u16string rct = dir + base.substr(0, 6) + u".RCT";
        std::u16string rcb = dir + base + u".RCB";
        // A path that would not fit the system's limit is not cut: the
        // module is then used without localisation.
        if (rct.size() < MAX_PATH && rcb.size() < MAX_PATH) {
            rctPath_ = rct;
            // The companion has the same name with the last letter changed, RCT to RCP.
            rcpPath_ = rct.substr(0, rct.size() - 1) + u"P";
            rcbPath_ = rcb;
        }
    }
    OSVERSIONINFOW v{};
    // The system looks at this size to tell which structure it was given, so it must be set before
    // the call.
    v.dwOSVersionInfoSize = sizeof v;
    // CP_THREAD_ACP is known from Windows 2000 on, version 5; before that, convert uses the
    // system's code page.
    threadCodePage_ = GetVersionExW(&v) && v.dwMajorVersion > 4;
}

CLocalize::~CLocalize() {
    // Templates that LoadDialogTemplate took from the cache belong to this object, so a dialog
    // must not use one after the object is gone.
    delete[] loadedTemplate_;
}

// TRUE means that no rebuild is called for, which includes the cases where there is nothing to
// build from or compare with.
BOOL CLocalize::IsCacheValid() {
    if (!module_) return TRUE;
    File cache(rcbPath_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!cache.ok()) {
        // No cache yet: the first sheet builds one when there are texts to
        // build it from; without them the module's own texts serve.
        FILETIME t;
        return !(WriteTime(ModulePath(module_), t) && WriteTime(rctPath_, t) &&
                 WriteTime(rcpPath_, t));
    }
    RcbHeader h{};
    // Only the header is read here; a damaged index or entry shows up when a text is loaded.
    bool whole = cache.size() >= kHeader && cache.readAt(0, &h, kHeader);
    cache.close();
    bool magic = whole && memcmp(h.magic, kMagic, 4) == 0;
    std::u16string modulePath = ModulePath(module_);
    uint32_t ms = 0, ls = 0;
    ProductVersion(modulePath, ms, ls);
    bool moduleMatches = magic && h.moduleVersionMS == ms && h.moduleVersionLS == ls;
    FILETIME moduleTime, rctTime, rcpTime;
    bool haveModule = WriteTime(modulePath, moduleTime);
    bool haveRct = WriteTime(rctPath_, rctTime);
    bool haveRcp = WriteTime(rcpPath_, rcpTime);
    if (!haveModule) return TRUE;  // nothing to compare the cache with
    if (!haveRct || !haveRcp) {
        // Without its texts a cache is kept only while it was built from
        // this very module; else it is rebuilt from the module alone.
        return moduleMatches && SameTime(h.moduleTime, moduleTime);
    }
    // A missing Version reads as 0, the same default BuildCache stores, so a text file without one
    // still matches.
    UINT version = GetPrivateProfileIntW(u"Main", u"Version", 0, rctPath_.c_str());
    // The times must be equal, not just older: putting back an earlier text file also makes the
    // cache stale.
    return moduleMatches && h.rctVersion == version && SameTime(h.moduleTime, moduleTime) &&
           SameTime(h.rctTime, rctTime) && SameTime(h.rcpTime, rcpTime);
}

BOOL CLocalize::BuildCache() {
    if (!module_ || rcbPath_.empty()) return FALSE;
    // Built under another name in the same folder and moved into place at the end, so a reader
    // finds the old cache or the complete new one.
    const std::u16string temp = rcbPath_ + u"~";
    File out(temp, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    if (!out.ok()) return FALSE;
    auto fail = [&] {
        // The file is open without delete sharing, so it has to be closed before it can be
        // deleted.
        out.close();
        DeleteFileW(temp.c_str());
        return FALSE;
    };
    try {
        // Ids the module has.
        std::vector<RcbIndexEntry> dialogs, strings;
        // Collects the dialog ids. Offset and size start at 0, which readers take as "not held",
        // and remain so for a dialog that gets skipped later.
        EnumResourceNamesW(
            module_, RT_DIALOG,
            [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) -> BOOL {
                auto id = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(name));
                // Resources may also go by name, and then the pointer is a real string and no
                // number; those can't be asked for by id and are left out.
                if (IS_INTRESOURCE(name) && id >= 1 && id <= kLastId)
                    reinterpret_cast<std::vector<RcbIndexEntry>*>(p)->push_back(
                        RcbIndexEntry{id, 0, 0});
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&dialogs));
        // Every id from 1 to 32767 with a text: only the blocks of the string
        // table can hold one, so those are the ids asked for.
        std::vector<UINT> blocks;
        EnumResourceNamesW(
            module_, RT_STRING,
            [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) -> BOOL {
                if (IS_INTRESOURCE(name))
                    reinterpret_cast<std::vector<UINT>*>(p)->push_back(
                        static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&blocks));
        for (UINT block : blocks) {
            // A block holds 16 ids: block 1 has 0 to 15, block 2 has 16 to 31. Id 0 is skipped by
            // the test inside.
            for (UINT id = (block - 1) * 16; id < block * 16 && id <= kLastId; ++id) {
                const WCHAR* text = nullptr;
                // With a buffer length of 0 the call copies nothing and stores a pointer to the
                // resource's own text, returning its length. An empty place in the block gives 0.
                if (id >= 1 && LoadStringW(module_, id, reinterpret_cast<LPWSTR>(&text), 0) > 0)
                    strings.push_back(RcbIndexEntry{id, 0, 0});
            }
        }
        // The header.
        RcbHeader h{};
        h.formatVersion = 1;
        h.rctVersion = GetPrivateProfileIntW(u"Main", u"Version", 0, rctPath_.c_str());
        UINT lang = GetPrivateProfileIntW(u"Main", u"LanguageID", 0, rctPath_.c_str());
        UINT sub = GetPrivateProfileIntW(u"Main", u"SubLanguageID", 0, rctPath_.c_str());
        // Numbers outside a language identifier's fields name no language.
        if (lang > 0x3FF || sub > 0x3F) lang = sub = 0;
        // The sublanguage sits above the ten bits of the language: language 9 with sublanguage 1
        // gives 0x409. This must be set before the sections are read, because ReadSection sets the
        // thread's locale from it to convert their bytes.
        langId_ = lang && sub ? (sub << 10) | lang : lang;
        h.langId = langId_;
        h.dialogIndexOffset = kHeader;
        h.dialogCount = static_cast<uint32_t>(dialogs.size());
        h.stringIndexOffset = static_cast<uint32_t>(kHeader + kEntry * dialogs.size());
        h.stringCount = static_cast<uint32_t>(strings.size());
        h.dialogDataOffset =
            static_cast<uint32_t>(kHeader + kEntry * (dialogs.size() + strings.size()));
        std::u16string modulePath = ModulePath(module_);
        ProductVersion(modulePath, h.moduleVersionMS, h.moduleVersionLS);
        WriteTime(modulePath, h.moduleTime);
        WriteTime(rctPath_, h.rctTime);
        WriteTime(rcpPath_, h.rcpTime);
        auto writeIndexes = [&] {
            return out.write(&h, kHeader) &&
                   (dialogs.empty() || out.write(dialogs.data(), kEntry * dialogs.size())) &&
                   (strings.empty() || out.write(strings.data(), kEntry * strings.size()));
        };
        // The first pass only takes up the room in front of the data: the entries are still 0 and
        // the magic is missing. The second pass overwrites it with the same number of bytes.
        if (!writeIndexes()) return fail();

        // Dialogs, gathered in one buffer.
        std::vector<uint8_t> buffer(kDialogBuffer);
        // used counts the bytes waiting in the buffer, total the bytes of the whole area so far,
        // written or not. Offsets come from total, so emptying the buffer doesn't disturb them.
        size_t used = 0;
        uint64_t total = 0;
        for (RcbIndexEntry& e : dialogs) {
            HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(e.id), RT_DIALOG);
            const void* res = r ? LockResource(LoadResource(module_, r)) : nullptr;
            DWORD size = r ? SizeofResource(module_, r) : 0;
            if (!res || !size) continue;
            LocalizeMap map;
            int n = LocalizeDialogTemplate(res, size, e.id, buffer.data() + used,
                                           kDialogBuffer - used, map);
            // The failure may only mean that too little room was left. With 60000 bytes used 1440
            // remain, and a dialog of 2000 fails; after the buffer is written out it is tried once
            // more with all 61440.
            if (n < 0 && used > 0) {
                if (!out.write(buffer.data(), used)) return fail();
                used = 0;
                n = LocalizeDialogTemplate(res, size, e.id, buffer.data(), kDialogBuffer, map);
            }
            if (n <= 0) continue;  // too large even alone: the module's own template is used
            e.offset = static_cast<uint32_t>(total);
            e.size = static_cast<uint32_t>(n);
            used += static_cast<size_t>(n);
            total += static_cast<uint64_t>(n);
        }
        if (used && !out.write(buffer.data(), used)) return fail();
        // File::readAt refuses offsets past 0x7FFFFFFF, so a larger cache could be written but not
        // read.
        if (h.dialogDataOffset + total > 0x7FFFFFFF) return fail();
        h.stringDataOffset = static_cast<uint32_t>(h.dialogDataOffset + total);

        // Strings of section "String".
        LocalizeMap texts;
        // The result isn't needed: without the section the map is empty, and the strings keep
        // their zero entries.
        ReadSection(u"String", texts);
        used = 0;
        total = 0;
        for (RcbIndexEntry& e : strings) {
            // Keys are matched as text, so "12" is found for id 12 but "012" isn't.
            auto it = texts.find(Dec(e.id));
            if (it == texts.end()) continue;
            std::vector<uint8_t> bytes;
            for (char16_t c : it->second) {
                bytes.push_back(static_cast<uint8_t>(c));
                bytes.push_back(static_cast<uint8_t>(c >> 8));
            }
            bytes.push_back(0);
            bytes.push_back(0);
            // The strings must lie in the file in the order their offsets are given, so what is
            // waiting goes out before a string that no longer fits.
            if (bytes.size() > kDialogBuffer - used) {
                if (!out.write(buffer.data(), used)) return fail();
                used = 0;
            }
            if (bytes.size() > kDialogBuffer) {
                // Longer than the whole buffer, which was emptied just above, so writing it
                // directly keeps the order.
                if (!out.write(bytes.data(), bytes.size())) return fail();
            } else {
                memcpy(buffer.data() + used, bytes.data(), bytes.size());
                used += bytes.size();
            }
            e.offset = static_cast<uint32_t>(total);
            e.size = static_cast<uint32_t>(bytes.size());
            total += bytes.size();
            if (h.stringDataOffset + total > 0x7FFFFFFF) return fail();
        }
        if (used && !out.write(buffer.data(), used)) return fail();

        // The header again, now with its magic, and the final indexes.
        memcpy(h.magic, kMagic, 4);
        // Only now do the entries carry their offsets and sizes. The data has been written before
        // this, so a header with its magic stands for complete contents.
        if (!out.seek(0) || !writeIndexes()) return fail();
        // Closed before the move, since the open handle would keep the file from being renamed.
        out.close();
    } catch (const std::bad_alloc&) {
        return fail();
    }
    if (!MoveFileExW(temp.c_str(), rcbPath_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // The earlier cache stays in place when the move fails, and only the new file is dropped.
        DeleteFileW(temp.c_str());
        return FALSE;
    }
    return TRUE;
}

std::u16string CLocalize::convert(const std::string& bytes) const {
    if (bytes.empty()) return {};
    // The thread's code page follows the locale that ReadSection sets through LocaleScope, so the
    // bytes are read in the language of the texts and not in that of the system.
    UINT cp = threadCodePage_ ? CP_THREAD_ACP : CP_ACP;
    // The first call only measures; the second fills a string of exactly that length.
    int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return {};
    std::u16string w(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return w;
}

// The section's lines as the file holds them, each NUL-ended.
bool CLocalize::rawSection(const std::u16string& file, const std::u16string& section,
                           std::string& bytes) {
    bytes.clear();
    if (file.empty()) return false;
    std::string name, path;
    for (char16_t c : section) name += static_cast<char>(c);  // section names are ASCII
    // The length -1 counts the closing NUL as well. The path is needed in bytes because the
    // section is read with the ANSI call, which leaves the conversion of the texts to convert.
    int n = WideCharToMultiByte(CP_ACP, 0, file.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    path.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, 0, file.c_str(), -1, path.data(), n, nullptr, nullptr);
    // Grown until at least five bytes of the buffer stay free: a full buffer
    // may hold a cut section.
    constexpr DWORD kStep = 4096, kLimit = 64u << 20;
    for (DWORD size = kStep; size <= kLimit; size += kStep) {
        std::vector<char> buf(size);
        DWORD got = GetPrivateProfileSectionA(name.c_str(), buf.data(), size, path.c_str());
        // A cut section comes back as nearly the size of the buffer, so 4096 bytes are trusted to
        // hold at most 4091. Anything fuller is read again with one more step of room, up to the
        // limit.
        if (got + 5 <= size) {
            bytes.assign(buf.data(), got);
            return true;
        }
    }
    return false;
}

BOOL CLocalize::ReadSection(const std::u16string& section, LocalizeMap& map) {
    // Must cover the whole method, since convert is called on the lines of both files.
    LocaleScope locale(langId_);
    map.clear();
    bool strings = section == u"String";
    std::string raw;
    // The strings live in the text file alone. For other sections the companion supplies the
    // numbers and decides which keys exist; a key found only in the text file has no effect.
    rawSection(strings ? rctPath_ : rcpPath_, section, raw);
    // A missing section counts as success with an empty map, so a caller has to test the map as
    // well.
    if (raw.empty()) return TRUE;
    // The same section of the text file, for the texts the companion's
    // numbers are joined with.
    LocalizeMap rctTexts;
    if (!strings) {
        std::string rct;
        rawSection(rctPath_, section, rct);
        for (size_t start = 0; start < rct.size();) {
            size_t end = rct.find('\0', start);
            if (end == std::string::npos) end = rct.size();
            std::u16string line = convert(rct.substr(start, end - start));
            size_t eq = line.find(u'=');
            // emplace keeps an existing key, so the first of two equal keys wins.
            if (eq != std::u16string::npos)
                rctTexts.emplace(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
            start = end + 1;
        }
    }
    for (size_t start = 0; start < raw.size();) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        std::u16string line = convert(raw.substr(start, end - start));
        start = end + 1;
        size_t eq = line.find(u'=');
        if (eq == std::u16string::npos) continue;
        std::u16string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (!strings) {
            auto it = rctTexts.find(key);
            // "101=10,20,50,14" in the companion and "101=&Print" in the text file become
            // "10,20,50,14,&Print". The comma is added even without a text, which leaves an empty
            // fifth part and thereby the control's own title.
            value += u',';
            if (it != rctTexts.end()) value += it->second;
            // The joined value is cut to 259 characters, numbers included.
            if (value.size() > MAX_PATH - 1) value.resize(MAX_PATH - 1);
        }
        map.emplace(key, localize::UnescapeLocalizedText(value));
    }
    return map.empty() ? FALSE : TRUE;
}

// Writes the template with its sizes, font and texts replaced and returns its length in bytes, or
// -1 when it doesn't fit or can't be walked. BuildCache takes -1 as a reason to retry with more
// room.
int CLocalize::LocalizeDialogTemplate(const void* resource, DWORD size, UINT dialogId, uint8_t* out,
                                      size_t capacity, LocalizeMap& map) {
    const auto* in = static_cast<const uint8_t*>(resource);
    if (!in || !out) return -1;
    // Without a section for this dialog the template is copied unchanged, so it still gets into
    // the cache.
    if (!ReadSection(u"Dlg" + Dec(dialogId), map) || map.empty()) {
        if (size >= capacity) return -1;
        memcpy(out, in, size);
        return static_cast<int>(size);
    }
    uint64_t need = size;
    // Allows for all values in full on top of the original, although the numbers in them take no
    // room in the output. Out still guards the writes themselves.
    for (const auto& [key, value] : map) need += 2 * uint64_t(value.size()) + 2;
    TemplateShape s;
    if (capacity < need || !Shape(in, size, s)) {
        // Emptied so that the caller doesn't get texts that weren't applied.
        map.clear();
        return -1;
    }
    Out o(out, capacity);
    auto parts = [&](const std::u16string& key) {
        auto it = map.find(key);
        // A missing key gives no parts at all, so the size tests below fail and the original bytes
        // are copied.
        return it == map.end() ? std::vector<std::u16string>()
                               : localize::SplitAtCommas(it->second);
    };
    // Header up to the caption; size and caption from "DialogInfo".
    std::vector<std::u16string> info = parts(u"DialogInfo");
    o.put(in, s.titleStart);
    if (info.size() > 3 && o.ok()) {
        // Offset of the dialog's x, after the styles and the item count. Only width and height, 4
        // and 6 bytes further on, are replaced; parts 0 and 1 aren't used.
        size_t at = s.ex ? 18 : 10;
        SetI16(o.at(at + 4), info, 2);
        SetI16(o.at(at + 6), info, 3);
    }
    std::u16string caption = info.size() > 4 ? JoinFrom(info, 4) : std::u16string();
    if (!caption.empty())
        o.text(localize::UnescapeLocalizedText(caption));
    else
        o.put(in + s.titleStart, s.titleEnd - s.titleStart);
    if (s.style & DS_SETFONT) {
        std::vector<std::u16string> font = parts(u"DialogFont");
        size_t sizeAt = o.pos();
        o.put(in + s.fontStart, s.ex ? 6 : 2);
        // The size goes into the first word only; in the extended form weight, italic and
        // character set stay as copied.
        if (!font.empty() && o.ok()) SetI16(o.at(sizeAt), font, 0);
        if (font.size() > 1 && !font[1].empty()) {
            o.text(font[1]);
        } else {
            o.put(in + s.fontStart + (s.ex ? 6 : 2), s.fontEnd - s.fontStart - (s.ex ? 6 : 2));
        }
    }
    for (const TemplateShape::Item& item : s.items) {
        // A replaced text shifts what follows, so the padding is worked out anew from the output
        // position instead of being copied.
        o.align4();
        size_t start = o.pos();
        o.put(in + item.start, item.titleStart - item.start);
        // Controls are found by id alone, so several with the same id, such as 65535 on static
        // texts, share one line.
        std::vector<std::u16string> p = parts(Dec(item.id));
        if (p.size() > 3 && o.ok()) {
            // Offset of the item's x, after two styles in the classic form and after the help id
            // and two styles in the extended one.
            size_t at = start + (s.ex ? 12 : 8);
            for (size_t k = 0; k < 4; ++k) SetI16(o.at(at + 2 * k), p, k);
        }
        // A title given as an ordinal names a resource such as an icon, and a text must not take
        // its place.
        std::u16string title = item.titleIsText && p.size() > 4 ? JoinFrom(p, 4) : std::u16string();
        if (!title.empty())
            o.text(localize::UnescapeLocalizedText(title));
        else
            o.put(in + item.titleStart, item.titleEnd - item.titleStart);
        // The creation data goes over unchanged, together with the size word in front of it.
        o.put(in + item.titleEnd, item.end - item.titleEnd);
    }
    // The pieces above weren't checked singly; one that didn't fit shows here.
    if (!o.ok()) return -1;
    return static_cast<int>(o.pos());
}

std::u16string CLocalize::cachedString(UINT id, bool& found) {
    found = false;
    // Share mode 0 means that this open fails while someone else has the cache open; the caller
    // then gets the module's text.
    File cache(rcbPath_, GENERIC_READ, 0, OPEN_EXISTING);
    if (!cache.ok()) return {};
    Source src;
    src.file = &cache;
    src.size = cache.size();
    Rcb rcb;
    std::u16string text;
    if (!ReadRcb(src, rcb) || rcb.header.stringCount == 0 || !ReadCachedString(src, rcb, id, text))
        return {};
    found = true;
    return text;
}

std::u16string CLocalize::moduleString(UINT id) {
    const WCHAR* text = nullptr;
    // The text pointed to lies in the module's string table and isn't NUL-ended, so the string is
    // built from the returned length.
    int n = module_ ? LoadStringW(module_, id, reinterpret_cast<LPWSTR>(&text), 0) : 0;
    return n > 0 && text ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
}

int CLocalize::LoadString(UINT stringId, LString& text) {
    text.clear();
    bool found = false;
    std::u16string w = cachedString(stringId, found);
    if (!w.empty()) {
        // A localised format whose conversions differ from the built-in
        // one's would read the wrong arguments: the built-in text is used.
        std::u16string builtIn = moduleString(stringId);
        // An empty built-in text has no conversions, so a cached text that has some is dropped
        // then too.
        if (!localize::SameConversions(w, builtIn)) w = builtIn;
    }
    // Reached with an empty text when the cache holds nothing, or when the built-in one was taken
    // and is empty too. The result is then 0.
    if (w.empty()) w = moduleString(stringId);
#if defined(LOCALIZE_ANSI)
    if (!w.empty()) {
        int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
        if (n > 0) {
            text.resize(static_cast<size_t>(n));
            WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), text.data(), n,
                                nullptr, nullptr);
        }
    }
#else
    text = w;
#endif
    // Counted in units of the build's character type, so bytes in the ANSI build, where a letter
    // may take two.
    return static_cast<int>(text.size());
}

int CLocalize::LoadStringToBuffer(UINT stringId, LTCHAR* buffer, int maxLength) {
    LString text;
    // Without a text, or with no room even for the NUL, the buffer is left untouched.
    if (!buffer || maxLength <= 0 || LoadString(stringId, text) == 0) return 0;
    // One place is kept for the NUL: a maxLength of 10 takes at most 9 characters.
    size_t n = std::min(text.size(), static_cast<size_t>(maxLength) - 1);
#if defined(LOCALIZE_ANSI)
    // Never end a cut on a lead byte.
    if (n < text.size()) {
        // Walked from the start, because a trail byte can look like a lead byte and the cut can't
        // be judged by itself. With two double-byte letters and n 3, the second would end at 4, so
        // the cut moves back to 2.
        size_t i = 0;
        while (i < n) {
            size_t len = IsDBCSLeadByteEx(GetACP(), static_cast<BYTE>(text[i])) ? 2 : 1;
            if (i + len > n) break;
            i += len;
        }
        n = i;
    }
#endif
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return 0;
}

// The result is never the caller's to free: it belongs to this object or to the module.
const void* CLocalize::LoadDialogTemplate(UINT dialogId) {
    {
        File cache(rcbPath_, GENERIC_READ, 0, OPEN_EXISTING);
        if (cache.ok()) {
            Source src;
            src.file = &cache;
            src.size = cache.size();
            Rcb rcb;
            std::unique_ptr<uint8_t[]> block;
            if (ReadRcb(src, rcb) && rcb.header.dialogCount &&
                ReadCachedDialog(src, rcb, dialogId, block)) {
                // Only one cached template is held at a time, so a pointer from an earlier call is
                // dead after the next one that succeeds here. It is freed only once the new block
                // is complete.
                delete[] loadedTemplate_;
                loadedTemplate_ = block.release();
                return loadedTemplate_;
            }
        }
    }
    if (!module_) return nullptr;
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(dialogId), RT_DIALOG);
    // Memory of the loaded module, which stays good as long as the module does.
    return r ? LockResource(LoadResource(module_, r)) : nullptr;
}
