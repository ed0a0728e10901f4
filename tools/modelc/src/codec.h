// One description of every section layout serves both directions: the
// compiler walks a model description and emits bytes, the dumper walks a data
// file and rebuilds the description. A layout function only names fields in
// stored order; the codec decides whether it writes or reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace modelc {

using Json = nlohmann::ordered_json;

constexpr int kMinFormat = 257;
constexpr int kMaxFormat = 303;
constexpr int kNever = 1 << 30;

// A refused description or an unreadable data file; the message names the
// field (and, for files, the offset).
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a stored slot's value is interpreted and range-checked.
enum class Ty { U32, I32, U16, I16, U8 };

// The formats that store a field: from <= format < until.
struct Band {
    int from = 0;
    int until = kNever;
};
inline Band since(int f) {
    return Band{f, kNever};
}
inline Band before(int f) {
    return Band{0, f};
}
inline Band between(int from, int until) {
    return Band{from, until};
}

using Body = std::function<void()>;

class Codec {
  public:
    explicit Codec(int format) : format_(format) {}
    virtual ~Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    int fv() const { return format_; }
    bool has(Band b) const { return format_ >= b.from && format_ < b.until; }

    // A section of the directory. An inline section's body names its own key in
    // the top-level object (texts, plain lists); an object section's body runs
    // inside the object stored under key.
    virtual void section(int id, const char* key, Band b, bool object, const Body& body) = 0;

    // A u32 slot (num) or a u16 slot (num16) holding a number of type ty.
    // Both return the value written or read (0 when the format lacks it).
    virtual uint32_t num(const char* key, Ty ty, Band b = {}) = 0;
    virtual uint32_t num16(const char* key, Ty ty, Band b = {}) = 0;
    // n consecutive u32 slots, a list of exactly n numbers.
    virtual void nums(const char* key, size_t n, Ty ty, Band b = {}) = 0;
    // char[n], the text NUL-terminated inside it (at most n - 1 characters).
    virtual void chars(const char* key, size_t n, Band b = {}) = 0;
    // A NUL-terminated text of any length.
    virtual void ztext(const char* key) = 0;
    // {u32 length; char text[length]} with the NUL inside length. An optional
    // counted text that is not given is stored as a zero length.
    virtual void ctext(const char* key, size_t max_chars, bool optional, Band b = {}) = 0;
    // n bytes, then zero bytes up to a multiple of 4.
    virtual void bytes(const char* key, size_t n) = 0;
    // n zero bytes.
    virtual void pad(size_t n) = 0;
    // A nested object.
    virtual void object(const char* key, const Body& body, Band b = {}) = 0;
    // The u32 count of the list under key. The slot is stored in every format;
    // when the format lacks the list it holds 0. min_entry is the smallest
    // stored size of one entry (bounds the count when reading).
    virtual uint32_t count(const char* key, size_t min_entry, Band b = {}) = 0;
    // n entries of the list under key, each an object laid out by body.
    virtual void entries(const char* key, uint32_t n, const Body& body, Band b = {}) = 0;
    // n entries of `arity` u32 slots: plain numbers (arity 1) or tuples.
    virtual void values(const char* key, uint32_t n, size_t arity, Ty ty, Band b = {}) = 0;
    // n entries, each a counted list {u32 m; u32 value[m]}.
    virtual void lists(const char* key, uint32_t n, Ty ty, Band b = {}) = 0;
    // A key that this format does not store.
    virtual void absent(const char* key) = 0;

    // {u32 n; u32 value[n]}
    // A list that the format does not store has no count slot either.
    void countedList(const char* key, Ty ty, Band b = {}) {
        if (!has(b)) {
            absent(key);
            return;
        }
        uint32_t n = count(key, 4, b);
        values(key, n, 1, ty, b);
    }
    // {u32 n; {u32 first; u32 second}[n]}
    void pairList(const char* key, Band b = {}) {
        if (!has(b)) {
            absent(key);
            return;
        }
        uint32_t n = count(key, 8, b);
        values(key, n, 2, Ty::U32, b);
    }
    // {u32 n; entries}
    void counted(const char* key, size_t min_entry, const Body& body, Band b = {}) {
        uint32_t n = count(key, min_entry, b);
        entries(key, n, body, b);
    }

  private:
    int format_;
};

// Every section of a model, in directory order.
void LayoutModel(Codec& c);

struct CompileOptions {
    int format = 0;              // 0: the description's own "format"
    bool drop_unstored = false;  // leave out fields the format cannot hold
};

// Description -> data file image. Throws Error naming the field.
std::vector<uint8_t> Compile(const Json& description, const CompileOptions& options = {});

// Data file image -> description. Throws Error on a file that is cut short,
// inconsistent or otherwise unreadable; never reads outside data.
Json Dump(const uint8_t* data, size_t size);

// A description as text, laid out like the sample models.
std::string Pretty(const Json& description);

// Text helpers shared by both directions: stored bytes are single-byte
// characters, shown in descriptions as the code points U+0001 to U+00FF.
std::string BytesToUtf8(const std::string& bytes);
bool Utf8ToBytes(const std::string& utf8, std::string* bytes);

}  // namespace modelc
