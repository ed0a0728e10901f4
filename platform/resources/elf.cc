// The resource section of an ELF file, found through its section headers and
// checked against its loadable segments. Both ELF classes are read, so the
// x64 build can read x86 deliverables and the other way round. All range
// arithmetic is in 64 bits and written so that it cannot overflow.
#include <cstring>

#include "res.h"

namespace winplat::res {
namespace {

class Reader {
  public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    // False when [at, at + len) is not inside the file.
    bool has(uint64_t at, uint64_t len) const { return at <= n_ && n_ - at >= len; }
    uint64_t u(uint64_t at, unsigned width) const {
        uint64_t v = 0;
        for (unsigned i = width; i-- > 0;) v = v << 8 | p_[at + i];
        return v;
    }
    const uint8_t* at(uint64_t pos) const { return p_ + pos; }

  private:
    const uint8_t* p_;
    size_t n_;
};

constexpr uint32_t kShfAlloc = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kPtLoad = 1;

}  // namespace

ElfResult FindSection(const uint8_t* file, size_t size, SectionPlace& place) {
    Reader r(file, size);
    if (!r.has(0, 52) || memcmp(file,
                                "\x7F"
                                "ELF",
                                4) != 0)
        return ElfResult::NotElf;
    bool wide = file[4] == 2;
    if ((file[4] != 1 && file[4] != 2) || file[5] != 1) return ElfResult::NotElf;
    if (wide && !r.has(0, 64)) return ElfResult::NotElf;
    unsigned w = wide ? 8 : 4;  // width of addresses and offsets
    uint64_t phoff = r.u(wide ? 32 : 28, w);
    uint64_t shoff = r.u(wide ? 40 : 32, w);
    uint64_t phentsize = r.u(wide ? 54 : 42, 2), phnum = r.u(wide ? 56 : 44, 2);
    uint64_t shentsize = r.u(wide ? 58 : 46, 2), shnum = r.u(wide ? 60 : 48, 2);
    uint64_t shstrndx = r.u(wide ? 62 : 50, 2);
    uint64_t minSh = wide ? 64 : 40, minPh = wide ? 56 : 32;
    if (shnum == 0 || shentsize < minSh || shstrndx >= shnum) return ElfResult::NoSection;
    if (shoff > size || (size - shoff) / shentsize < shnum) return ElfResult::NoSection;
    if (phnum && (phentsize < minPh || phoff > size || (size - phoff) / phentsize < phnum))
        return ElfResult::NoSection;

    struct Sh {
        uint64_t name, type, flags, addr, offset, size;
    };
    auto section = [&](uint64_t i) {
        uint64_t b = shoff + i * shentsize;
        Sh s;
        s.name = r.u(b, 4);
        s.type = r.u(b + 4, 4);
        s.flags = r.u(b + 8, w);
        s.addr = r.u(b + (wide ? 16 : 12), w);
        s.offset = r.u(b + (wide ? 24 : 16), w);
        s.size = r.u(b + (wide ? 32 : 20), w);
        return s;
    };
    Sh names = section(shstrndx);
    if (names.type == kShtNobits || !r.has(names.offset, names.size)) return ElfResult::NoSection;
    const size_t want = sizeof kSectionName;  // with its terminator
    for (uint64_t i = 0; i < shnum; ++i) {
        Sh s = section(i);
        if (s.name >= names.size || names.size - s.name < want) continue;
        if (memcmp(r.at(names.offset + s.name), kSectionName, want) != 0) continue;
        if (!(s.flags & kShfAlloc) || s.type == kShtNobits || !r.has(s.offset, s.size))
            return ElfResult::NoSection;
        for (uint64_t k = 0; k < phnum; ++k) {
            uint64_t b = phoff + k * phentsize;
            if (r.u(b, 4) != kPtLoad) continue;
            uint64_t off = r.u(b + (wide ? 8 : 4), w);
            uint64_t vaddr = r.u(b + (wide ? 16 : 8), w);
            uint64_t filesz = r.u(b + (wide ? 32 : 16), w);
            if (s.offset < off || s.offset - off > filesz || filesz - (s.offset - off) < s.size)
                continue;
            if (s.addr < vaddr || s.addr - vaddr != s.offset - off) continue;
            place.offset = s.offset;
            place.size = s.size;
            place.address = s.addr;
            return ElfResult::Found;
        }
        return ElfResult::NoSection;
    }
    return ElfResult::NoSection;
}

}  // namespace winplat::res
