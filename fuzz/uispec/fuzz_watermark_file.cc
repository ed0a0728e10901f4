// The watermark file over mutated files: the records kept fit the bytes
// given, are sanitized, and what is saved reads back record for record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "uispec/src/watermark_file.h"

// Parses the fuzz bytes against a set of defaults, checks the ranges of each record, then
// serializes the records and parses them again, aborting on any difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WatermarkRecord defaults;
    uispec::SetWatermarkDefaults(&defaults, "Arial", "Watermark", 2, 0);
    std::vector<WatermarkRecord> records;
    const BOOL accepted = uispec::ParseWatermarkFile(data, size, defaults, &records);
    if (!accepted && !records.empty()) std::abort();
    // Rounding up lets a partial last record count: 217 bytes may give two records, 216 only one
    // and 0 none.
    if (records.size() > (size + 215) / 216) std::abort();
    for (const auto& r : records) {
        if (r.name[63] || r.text[63] || r.font.lfFaceName[31]) std::abort();
        if (r.pointSize < 8 || r.pointSize > 500 || r.offsetX < -50 || r.offsetX > 50 ||
            r.offsetY < -50 || r.offsetY > 50 || r.font.lfEscapement < 0 ||
            r.font.lfEscapement > 3600 || r.border > 2 || r.pages > 4 || r.layer > 1)
            std::abort();
    }
    const std::vector<uint8_t> bytes = uispec::SerializeWatermarkFile(records);
    std::vector<WatermarkRecord> back;
    if (!uispec::ParseWatermarkFile(bytes.data(), bytes.size(), defaults, &back)) std::abort();
    if (back.size() != records.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i) {
        WatermarkRecord expected = records[i];
        // Records read back must carry version 1 and size 216 whatever the first parse kept, so
        // both are set before a comparison that covers every byte.
        expected.version = 1;
        expected.size = 216;
        if (std::memcmp(&back[i], &expected, sizeof expected) != 0) std::abort();
    }
    return 0;
}
