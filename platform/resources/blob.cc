// The checked view of a resource blob (layout in tools/rescomp/README.md).
#include <cstring>

#include "res.h"

namespace winplat::res {
namespace {

// Reads resource blobs and the string and version blocks inside them straight from mapped bytes,
// without copying the data. The Blob constructor checks the header and the whole directory once;
// find, ids and indexOf return nothing for a blob that failed, and the binary search in find
// relies on the sort order proved there. StringOfBlock and VersionValue check their own block as
// they walk it, since the directory check covers only where a block lies. Integers are put
// together byte by byte as little-endian, so these reads need no alignment.
uint32_t U32(const uint8_t* p) {
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr size_t kHeader = 16;
constexpr size_t kEntry = 20;

}  // namespace

Blob::Blob(const uint8_t* data, size_t size) : data_(data), size_(size) {
    if (!data || size < kHeader || memcmp(data, "DRES", 4) != 0 || U32(data + 4) != 1) return;
    uint32_t count = U32(data + 8);
    // Dividing avoids an overflowing product: a 56-byte blob has room for (56 - 16) / 20 = 2
    // entries, so a count of 3 is refused.
    if (count > (size - kHeader) / kEntry) return;
    size_t dirEnd = kHeader + size_t(count) * kEntry;
    count_ = count;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e = entry(i);
        if (e.offset % 4 || e.offset < dirEnd || e.offset > size || size - e.offset < e.size)
            return;
        // Entries must rise strictly by type, id and language; an equal triple is refused as well.
        if (i > 0) {
            Entry p = entry(i - 1);
            if (std::tie(p.type, p.id, p.language) >= std::tie(e.type, e.id, e.language)) return;
        }
    }
    valid_ = true;
}

// Skips every check and reads the count at once, so it may be given only bytes that already passed
// the constructor.
Blob Blob::Checked(const uint8_t* data, size_t size) {
    Blob b;
    b.data_ = data;
    b.size_ = size;
    b.count_ = U32(data + 8);
    b.valid_ = true;
    return b;
}

Entry Blob::entry(uint32_t index) const {
    const uint8_t* p = entryAddress(index);
    return Entry{U32(p), U32(p + 4), U32(p + 8), U32(p + 12), U32(p + 16)};
}

// A handle is the address of a directory entry. 40 bytes past the first is index 2, provided
// count_ exceeds 2; 45 bytes falls inside an entry and gives -1.
long Blob::indexOf(const void* p) const {
    if (!valid_) return -1;
    auto a = reinterpret_cast<uintptr_t>(p), first = reinterpret_cast<uintptr_t>(entryAddress(0));
    if (a < first || (a - first) % kEntry || (a - first) / kEntry >= count_) return -1;
    return static_cast<long>((a - first) / kEntry);
}

// Prefers the exact language, otherwise takes the first entry of that type and id, which has the
// lowest language number: with 1033 and 1041 present, asking for 1036 gives 1033. On failure,
// error tells an absent type from an absent id.
long Blob::find(uint32_t type, uint32_t id, uint32_t language, DWORD& error) const {
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    if (!valid_) return -1;
    // Lower bound of (type, id).
    uint32_t lo = 0, hi = count_;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        Entry e = entry(mid);
        if (std::tie(e.type, e.id) < std::tie(type, id))
            lo = mid + 1;
        else
            hi = mid;
    }
    long first = -1;
    for (uint32_t i = lo; i < count_; ++i) {
        Entry e = entry(i);
        if (e.type != type || e.id != id) break;
        if (first < 0) first = i;
        if (e.language == language) return i;
    }
    if (first >= 0) return first;
    bool typeSeen = false;
    for (uint32_t i = 0; i < count_ && !typeSeen; ++i) typeSeen = entry(i).type == type;
    error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return -1;
}

std::vector<uint32_t> Blob::ids(uint32_t type) const {
    std::vector<uint32_t> out;
    if (!valid_) return out;
    for (uint32_t i = 0; i < count_; ++i) {
        Entry e = entry(i);
        // Sorting puts the languages of one id side by side, so comparing with the last id is
        // enough to drop repeats.
        if (e.type == type && (out.empty() || out.back() != e.id)) out.push_back(e.id);
    }
    return out;
}

// Walks 16 counted strings to reach the one at index; a count of 0 means that there is no such
// string. The text points into the block and has no terminator, so callers need length.
bool StringOfBlock(const uint8_t* block, size_t size, unsigned index, const char16_t*& text,
                   size_t& length) {
    size_t pos = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (size - pos < 2 || pos > size) return false;
        size_t n = U16(block + pos);
        pos += 2;
        if ((size - pos) / 2 < n) return false;
        if (i == index) {
            if (n == 0) return false;
            // Blocks are 4-aligned and counts are whole characters, so texts
            // are 2-aligned.
            text = reinterpret_cast<const char16_t*>(block + pos);
            length = n;
            return true;
        }
        pos += n * 2;
    }
    return false;
}

namespace {

// One version node: {wLength, wValueLength, wType, key, pad, value, pad,
// children}, checked to lie inside [start, limit).
struct VNode {
    size_t start = 0, end = 0;
    std::u16string key;
    size_t value = 0;       // offset of the value
    size_t valueBytes = 0;  // its size in bytes
    bool text = false;
    size_t children = 0;  // offset of the first child
};

bool ReadNode(const uint8_t* b, size_t start, size_t limit, VNode& n) {
    if (start > limit || limit - start < 6) return false;
    size_t len = U16(b + start), valueLen = U16(b + start + 2), type = U16(b + start + 4);
    if (len < 6 || len > limit - start) return false;
    n.start = start;
    n.end = start + len;
    n.key.clear();
    size_t pos = start + 6;
    while (true) {
        if (n.end - pos < 2) return false;
        char16_t c = U16(b + pos);
        pos += 2;
        if (!c) break;
        n.key.push_back(c);
    }
    // Values start on a 4-byte boundary. For the root key, 6 header bytes and 32 of key end at 38,
    // so the value starts at 40; a 52-byte value then puts the children at 92.
    pos = (pos + 3) & ~size_t(3);
    n.text = type == 1;
    n.valueBytes = n.text ? valueLen * 2 : valueLen;
    if (pos > n.end || n.end - pos < n.valueBytes) {
        // Some writers count a text's bytes instead of its characters: keep
        // what lies inside the node.
        if (!n.text || pos > n.end) return false;
        n.valueBytes = (n.end - pos) & ~size_t(1);
    }
    n.value = pos;
    n.children = (pos + n.valueBytes + 3) & ~size_t(3);
    return true;
}

}  // namespace

// Descends one level for each backslash-separated part of path, ignoring case and repeated
// backslashes; an empty path or "\" yields the root's own value. The length counts characters for
// text and bytes otherwise, and value points into the block.
bool VersionValue(const uint8_t* block, size_t size, std::u16string_view path,
                  const uint8_t*& value, uint32_t& length, bool& isText, size_t& valueOffset) {
    VNode node;
    if (!ReadNode(block, 0, size, node) || node.key != u"VS_VERSION_INFO") return false;
    size_t pos = 0;
    while (pos < path.size() && path[pos] == u'\\') ++pos;
    while (pos < path.size()) {
        size_t next = path.find(u'\\', pos);
        std::u16string_view part =
            path.substr(pos, next == std::u16string_view::npos ? path.npos : next - pos);
        bool found = false;
        for (size_t c = node.children; c < node.end;) {
            VNode child;
            if (!ReadNode(block, c, node.end, child)) break;
            if (EqualNoCase(child.key, part)) {
                node = child;
                found = true;
                break;
            }
            // Siblings are 4-aligned too. ReadNode accepts no node shorter than 6 bytes, so c
            // moves forward on each pass.
            c = (child.end + 3) & ~size_t(3);
        }
        if (!found) return false;
        pos = next == std::u16string_view::npos ? path.size() : next;
        while (pos < path.size() && path[pos] == u'\\') ++pos;
    }
    value = block + node.value;
    valueOffset = node.value;
    isText = node.text;
    length = static_cast<uint32_t>(isText ? node.valueBytes / 2 : node.valueBytes);
    return true;
}

}  // namespace winplat::res
