// Test-only writers of paper, media, source and tray entries at any format,
// from one logical description, so the same entries can be laid out at
// several formats and must read back the same.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {

// The shared entry tail: list A, X, list B, name block, pairs, list D and the
// three values, each written from the format that stores it.
struct Tail {
    std::vector<uint32_t> a;
    uint32_t x = 0;
    std::vector<uint32_t> b;
    uint32_t nameFlags = 5, nameCode = 0x41;
    std::string name = "NAME", name2 = "";
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::vector<uint32_t> d;
    uint32_t three[3] = {0, 0, 0};
};

struct TailRule {
    uint16_t name72From;  // 0: never
    bool pairs;           // papers: the pair list from 267
};

inline void Counted(Bytes& o, const std::vector<uint32_t>& v) {
    o.u32(static_cast<uint32_t>(v.size()));
    for (uint32_t x : v) o.u32(x);
}

inline void WriteTail(Bytes& o, uint16_t fv, const Tail& t, TailRule rule) {
    Counted(o, t.a);
    o.u32(t.x);
    Counted(o, t.b);
    if (fv >= 265) {
        o.u32(t.nameFlags).u32(t.nameCode).field(t.name, 32);
        if (rule.name72From && fv >= rule.name72From) o.field(t.name2, 32);
    }
    if (rule.pairs && fv >= 267) {
        o.u32(static_cast<uint32_t>(t.pairs.size()));
        for (auto [f, s] : t.pairs) o.u32(f).u32(s);
    }
    if (fv >= 282) Counted(o, t.d);
    if (fv >= 290) o.u32s({t.three[0], t.three[1], t.three[2]});
}

// A paper size entry: the 22 u32 fields at 0 to 84, then the tail.
struct Paper {
    uint32_t f[22] = {};  // entry +0, +4, ..., +84
    Tail tail;
};

inline Bytes PaperEntry(uint16_t fv, const Paper& p) {
    Bytes o;
    for (uint32_t v : p.f) o.u32(v);
    WriteTail(o, fv, p.tail, {272, true});
    return o;
}

// id 20 section: {count; flags; metric default; other default; base resolution; entries}
inline Bytes PaperSection(uint16_t fv, const std::vector<Paper>& papers, uint32_t base = 600,
                          uint32_t flags = 0x11, uint32_t metric = 9, uint32_t other = 1) {
    Bytes o;
    o.u32(static_cast<uint32_t>(papers.size())).u32(flags).u32(metric).u32(other).u32(base);
    for (const Paper& p : papers) {
        Bytes e = PaperEntry(fv, p);
        o.v.insert(o.v.end(), e.v.begin(), e.v.end());
    }
    return o;
}

// A media or source entry: id and the u32 values at 4 to 32, then the tail.
// Sources of a tray unit carry the per-unit flags at 8 from format 293;
// sources carry two cover texts from format 291.
struct MediaSource {
    uint32_t f[9] = {};  // +0 .. +32
    uint32_t unitFlags = 0;
    Tail tail;
    std::string front = "FRONT", back = "BACK";
};

inline Bytes MediaEntry(uint16_t fv, const MediaSource& m) {
    Bytes o;
    for (uint32_t v : m.f) o.u32(v);
    WriteTail(o, fv, m.tail, {268, false});
    return o;
}

inline Bytes SourceEntry(uint16_t fv, const MediaSource& s, bool inUnit) {
    Bytes o;
    o.u32(s.f[0]).u32(s.f[1]);
    if (inUnit && fv >= 293) o.u32(s.unitFlags);
    for (int i = 2; i < 9; ++i) o.u32(s.f[i]);
    WriteTail(o, fv, s.tail, {0, false});
    if (fv >= 291) o.field(s.front, 32).field(s.back, 32);
    return o;
}

inline void Append(Bytes& o, const Bytes& e) {
    o.v.insert(o.v.end(), e.v.begin(), e.v.end());
}

// Probes, fetches into exactly the size announced, and checks that one byte
// less is refused with 122 and the same size. Returns the fetched records.
inline std::vector<uint8_t> CheckSelector(const std::vector<uint8_t>& img, WORD id, WORD index,
                                          DWORD sel, DWORD expectCount, DWORD recordSize) {
    Fetched f = Fetch(img, id, index, sel);
    EXPECT_EQ(0u, f.probeResult) << "id " << id << " sel " << sel;
    EXPECT_EQ(0u, f.result) << "id " << id << " sel " << sel;
    EXPECT_EQ(expectCount * recordSize, f.size) << "id " << id << " sel " << sel;
    EXPECT_EQ(expectCount, f.count) << "id " << id << " sel " << sel;
    if (f.size > 0 && f.result == 0) {
        std::vector<uint8_t> shortBuf(f.size - 1, 0);
        DWORD size = f.size - 1, count = 77;
        EXPECT_EQ(122u, Query(img, id, index, sel, shortBuf.data(), &size, &count))
            << "id " << id << " sel " << sel;
        EXPECT_EQ(f.size, size);
        EXPECT_EQ(0u, count);
    }
    return f.data;
}

// The result and count of a fetch into a generous buffer.
inline DWORD Answer(const std::vector<uint8_t>& img, WORD id, WORD index, DWORD sel,
                    DWORD* count = nullptr) {
    std::vector<uint8_t> buf(1 << 16, 0);
    DWORD size = static_cast<DWORD>(buf.size()), n = 77;
    DWORD r = Query(img, id, index, sel, buf.data(), &size, &n);
    if (count) *count = n;
    return r;
}

}  // namespace mdlspec::test
