/*
 * Carries font substitution records between a file, memory and the table of faces. ReadFontMapFile
 * sizes a buffer from the file and passes it to ParseFontMap, which checks the header and cuts the
 * bytes into records; MergeFontMap lays those over a table. On the way out, SelectFontMapRecords
 * picks what is worth saving, SerializeFontMap puts a header in front, and WriteFontMapFile hands
 * the bytes over to be written. The functions share no state: whatever they need arrives as
 * arguments.
 */
#include "uispec/src/font_map_file.h"

#include <cstring>
#include <string>

#include "core/byte_reader.h"
#include "uispec/src/whole_file.h"

namespace uispec {
namespace {

using pclscript::kFontMapHeaderSize;
using pclscript::kFontSubstitutionSize;

// Case counts. The limit of 64 ends the comparison even when a name has no NUL.
bool SameName(const char* a, const char* b) {
    return std::strncmp(a, b, 64) == 0;
}

// Checks the header; *count is the number of records it claims.
bool AcceptHeader(const uint8_t* header, uint32_t* count) {
    *count = drv::LoadLe32(header + 12);
    return drv::LoadLe32(header) == pclscript::kFontMapMagic &&
           drv::LoadLe32(header + 8) == pclscript::kFontMapVersion && *count != 0;
}

FontSubstitutionEntry RecordAt(const uint8_t* p) {
    FontSubstitutionEntry e;
    // Copied instead of cast, because the record may start at an unaligned address in the byte
    // buffer.
    std::memcpy(&e, p, sizeof e);
    e.faceName[63] = 0;
    e.substituteName[63] = 0;
    return e;
}

}  // namespace

BOOL ParseFontMap(const uint8_t* data, size_t size, FontTable* records) {
    if (!records) return FALSE;
    records->clear();
    if (!data || size < kFontMapHeaderSize) return FALSE;
    uint32_t count = 0;
    if (!AcceptHeader(data, &count)) return FALSE;
    const uint64_t present = (size - kFontMapHeaderSize) / kFontSubstitutionSize;
    // With a count of 5 but bytes for three and a half records, present is 3: three records are
    // kept and the result is FALSE. With a count of 2 and four records present, two are kept and
    // the result is TRUE.
    const uint64_t take = count < present ? count : present;
    records->reserve(take);
    for (uint64_t i = 0; i < take; ++i)
        records->push_back(RecordAt(data + kFontMapHeaderSize + i * kFontSubstitutionSize));
    return take == count;
}

BOOL ReadFontMapFile(const WCHAR* path, FontTable* records) {
    if (!records) return FALSE;
    records->clear();
    if (!path || !path[0]) return FALSE;
    HANDLE file =
        CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BOOL ok = FALSE;
    uint8_t header[kFontMapHeaderSize];
    DWORD read = 0;
    uint32_t count = 0;
    const DWORD fileSize = GetFileSize(file, nullptr);
    if (fileSize != INVALID_FILE_SIZE && ReadFile(file, header, sizeof header, &read, nullptr) &&
        read == sizeof header && AcceptHeader(header, &count)) {
        // The claimed count is capped by the bytes the file holds before
        // anything is allocated: a hostile count cannot ask for gigabytes.
        const uint64_t present = (uint64_t{fileSize} - kFontMapHeaderSize) / kFontSubstitutionSize;
        const uint64_t take = count < present ? count : present;
        std::vector<uint8_t> bytes(kFontMapHeaderSize + take * kFontSubstitutionSize);
        // The file position is already past the header, yet ParseFontMap expects it in front of
        // the records.
        std::memcpy(bytes.data(), header, sizeof header);
        size_t have = kFontMapHeaderSize;
        while (have < bytes.size()) {
            const size_t left = bytes.size() - have;
            // Reads go in steps of at most 64 KiB: 150000 bytes left become 65536, 65536 and
            // 18928.
            const DWORD want = left > 0x10000 ? 0x10000 : static_cast<DWORD>(left);
            if (!ReadFile(file, bytes.data() + have, want, &read, nullptr) || read == 0) break;
            have += read;
        }
        // Only whole records count; the file may have shrunk since its size
        // was taken.
        ok = ParseFontMap(bytes.data(), have, records);
    }
    CloseHandle(file);
    return ok;
}

// The inner loop does not stop at a match, which is what lets a later record win. An empty
// substitute is copied too and clears the entry's own.
void MergeFontMap(FontTable* table, const FontTable& records) {
    if (!table) return;
    for (FontSubstitutionEntry& entry : *table)
        for (const FontSubstitutionEntry& r : records)
            if (SameName(entry.faceName, r.faceName))
                std::memcpy(entry.substituteName, r.substituteName, sizeof entry.substituteName);
}

FontTable SelectFontMapRecords(const FontTable& table, const FontTable& fileEntries,
                               const FontTable& deviceFonts, const char* dontSubstitute) {
    auto isDeviceFont = [&](const char* name) {
        for (const FontSubstitutionEntry& d : deviceFonts)
            if (SameName(d.faceName, name)) return true;
        return false;
    };
    FontTable out;
    for (const FontSubstitutionEntry& entry : table) {
        // For a resident face the default is itself, so an empty substitute is a deviation and is
        // kept. For other faces empty is the default and is dropped.
        if (isDeviceFont(entry.faceName)) {
            if (SameName(entry.substituteName, entry.faceName)) continue;
        } else if (entry.substituteName[0] == 0) {
            continue;
        }
        if (entry.faceName[0] == 0) continue;
        FontSubstitutionEntry kept = entry;
        // Done after the filter above, so the face still gets a record, now with an empty
        // substitute.
        if (dontSubstitute && SameName(kept.substituteName, dontSubstitute))
            std::memset(kept.substituteName, 0, sizeof kept.substituteName);
        out.push_back(kept);
    }
    for (const FontSubstitutionEntry& r : fileEntries) {
        bool installed = false;
        // Compared with the whole table, not with the output: an installed face skipped above as a
        // default must not come back through its old file record.
        for (const FontSubstitutionEntry& entry : table)
            if (SameName(entry.faceName, r.faceName)) installed = true;
        if (!installed && r.substituteName[0] != 0 && isDeviceFont(r.substituteName))
            out.push_back(r);
    }
    return out;
}

std::vector<uint8_t> SerializeFontMap(const FontTable& records) {
    // The field order has to put the version at offset 8 and the count at 12, where AcceptHeader
    // reads them. An empty table gives a count of 0, which ParseFontMap refuses.
    pclscript::FontMapHeader header{pclscript::kFontMapMagic, kFontMapHeaderSize,
                                    pclscript::kFontMapVersion,
                                    static_cast<uint32_t>(records.size()), 0};
    std::vector<uint8_t> bytes(kFontMapHeaderSize + records.size() * kFontSubstitutionSize);
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!records.empty())
        std::memcpy(bytes.data() + kFontMapHeaderSize, records.data(),
                    records.size() * kFontSubstitutionSize);
    return bytes;
}

BOOL WriteFontMapFile(const WCHAR* path, const FontTable& records) {
    return WriteFileWhole(path, SerializeFontMap(records), {u"FNT", false, false});
}

}  // namespace uispec
