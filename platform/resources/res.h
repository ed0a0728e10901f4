// Resources: the checked view of a module's resource blob and the ELF
// section that carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/modules.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"

namespace winplat::res {

// The section that drv_resources() links into a deliverable.
constexpr const char kSectionName[] = ".drvres";

// Where the section lies: its file offset, its size and its address relative
// to the image's load address.
struct SectionPlace {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t address = 0;
};
enum class ElfResult { Found, NotElf, NoSection };
// Finds the resource section in an ELF file's bytes (ELF32 or ELF64, little
// endian). The section must be allocated, inside the file and inside one
// loadable segment that maps it from the same file bytes.
ElfResult FindSection(const uint8_t* file, size_t size, SectionPlace& place);

// One directory entry as stored (20 bytes, little-endian).
struct Entry {
    uint32_t type, id, language, offset, size;
};

// A blob whose directory has been checked once: header, count within the
// blob, entries strictly ascending, data 4-aligned, after the directory and
// inside the blob. A blob that fails the check has no resources.
class Blob {
  public:
    Blob() = default;
    Blob(const uint8_t* data, size_t size);
    // A blob that passed its check before (the same bytes, still mapped).
    static Blob Checked(const uint8_t* data, size_t size);
    bool valid() const { return valid_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint32_t count() const { return count_; }
    Entry entry(uint32_t index) const;
    // The entry's address in the blob (the resource handle).
    const uint8_t* entryAddress(uint32_t index) const { return data_ + 16 + size_t(index) * 20; }
    // Index of the entry at `p`, or -1 when `p` is not an entry of this blob.
    long indexOf(const void* p) const;
    // First entry of (type, id), preferring `language`; -1 when none (the
    // error says whether the type or the name was missing).
    long find(uint32_t type, uint32_t id, uint32_t language, DWORD& error) const;
    // Distinct ids of a type in ascending order.
    std::vector<uint32_t> ids(uint32_t type) const;

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint32_t count_ = 0;
    bool valid_ = false;
};

// A counted text of a string block; false when the block holds no such text
// or is too short for it.
bool StringOfBlock(const uint8_t* block, size_t size, unsigned index, const char16_t*& text,
                   size_t& length);

// Version tree lookup: the value of the node that `path` ("\", "\A\B")
// names, inside a block of `size` bytes whose root is VS_VERSIONINFO.
// `isText` tells whether the value is UTF-16 text (its length counted in
// characters) or binary.
bool VersionValue(const uint8_t* block, size_t size, std::u16string_view path,
                  const uint8_t*& value, uint32_t& length, bool& isText, size_t& valueOffset);

// The checked blob of a loaded module (null: the program), mapped with it;
// false with the last error set when the module is unknown or has none.
bool ModuleBlob(HMODULE module, Blob& blob);

}  // namespace winplat::res
