// The font substitution file over mutated files: the records kept fit the
// bytes given and have NUL-ended names, the merge takes only names the file
// holds, and what the table saves reads back record for record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "uispec/src/font_map_file.h"

namespace {

uispec::FontSubstitutionEntry Face(const char* name, uint32_t flags) {
    uispec::FontSubstitutionEntry e{};
    std::strncpy(e.faceName, name, 63);
    e.faceFlags = flags;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uispec::FontTable records;
    const BOOL whole = uispec::ParseFontMap(data, size, &records);
    if (records.size() > size / sizeof(uispec::FontSubstitutionEntry)) std::abort();
    for (const auto& r : records)
        if (r.faceName[63] != 0 || r.substituteName[63] != 0) std::abort();
    if (!whole && size >= 20 && records.empty() == false) {
        // A refused file keeps only the whole records it had.
        uint32_t count;
        std::memcpy(&count, data + 12, 4);
        if (records.size() >= count) std::abort();
    }

    uispec::FontTable table{Face("Arial", 1), Face("Courier", 1), Face("Wingdings", 0)};
    if (!records.empty()) table.push_back(Face(records[0].faceName, 1));
    uispec::MergeFontMap(&table, records);
    const uispec::FontTable devices{Face("Courier", 0), Face("Helvetica", 0)};
    const uispec::FontTable saved =
        uispec::SelectFontMapRecords(table, records, devices, "Don't Substitute");
    const std::vector<uint8_t> bytes = uispec::SerializeFontMap(saved);
    uispec::FontTable back;
    const BOOL again = uispec::ParseFontMap(bytes.data(), bytes.size(), &back);
    if (again != !saved.empty() || back.size() != saved.size()) std::abort();
    if (!saved.empty() &&
        std::memcmp(back.data(), saved.data(), saved.size() * sizeof saved[0]) != 0)
        std::abort();
    return 0;
}
