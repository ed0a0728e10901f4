/*
 * Turns a list of watermarks into file bytes and back. Parsing from memory and reading from disk
 * follow the same path: the header is accepted, the claimed count is capped by the bytes that
 * follow it, and each record is laid over the caller's defaults, checked and sanitized before it
 * joins the list. Writing serializes the list and hands the bytes to WriteFileWhole. The other
 * functions fill a new record, compare two records and settle the file name from the model's data.
 */
#include "uispec/src/watermark_file.h"

#include <cstring>
#include <string>

#include "core/byte_reader.h"
#include "uispec/src/model_query.h"
#include "uispec/src/whole_file.h"

namespace uispec {
namespace {

constexpr char kMagic[4] = {'V', 'Q', 'R', 'D'};

LONG Clamp(LONG v, LONG lo, LONG hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The header must hold 24 readable bytes; both callers check that first. The count is filled in
// even when the header is refused, so use it only after a true result.
bool AcceptHeader(const uint8_t* header, uint32_t* count) {
    *count = drv::LoadLe32(header + 20);
    return std::memcmp(header, kMagic, 4) == 0 &&
           drv::LoadLe32(header + 8) == kWatermarkFileVersion;
}

// Keeps a record read from `bytes` (a whole record or the end of the file)
// when its version and size say it is one.
void TakeRecord(const uint8_t* bytes, size_t n, const WatermarkRecord& defaults,
                std::vector<WatermarkRecord>* records) {
    WatermarkRecord r = defaults;
    // A cut-off record overwrites only its first n bytes. Version and size are tested after this
    // merge, so they too can come from the defaults.
    std::memcpy(&r, bytes, n < sizeof r ? n : sizeof r);
    if (r.version != kWatermarkRecordVersion || r.size != kWatermarkRecordSize) return;
    SanitizeWatermark(&r);
    records->push_back(r);
}

// The comparison stops at the first NUL, so bytes left behind a terminator do not make two texts
// differ.
bool SameText(const char* a, const char* b, size_t n) {
    return std::strncmp(a, b, n) == 0;
}

}  // namespace

void SanitizeWatermark(WatermarkRecord* r) {
    if (!r) return;
    r->name[63] = 0;
    r->text[63] = 0;
    r->font.lfFaceName[31] = 0;
    // Values outside a range move to its nearest end: 4 points become 8, 900 become 500.
    r->pointSize = Clamp(r->pointSize, kWatermarkMinPoints, kWatermarkMaxPoints);
    r->offsetX = Clamp(r->offsetX, -kWatermarkMaxOffset, kWatermarkMaxOffset);
    r->offsetY = Clamp(r->offsetY, -kWatermarkMaxOffset, kWatermarkMaxOffset);
    r->font.lfEscapement = Clamp(r->font.lfEscapement, 0, kWatermarkMaxAngle);
    r->font.lfOrientation = Clamp(r->font.lfOrientation, 0, kWatermarkMaxAngle);
    // Codes fall back to 0 instead of the nearest limit: a pages value of 9 gives 0, not 4.
    if (r->border > 2) r->border = 0;
    if (r->pages > 4) r->pages = 0;
    if (r->layer > 1) r->layer = 0;
}

void SetWatermarkDefaults(WatermarkRecord* r, const char* face, const char* text, WORD flags,
                          WORD layer) {
    if (!r) return;
    // The zeroes also end the strings: each strncpy below stops one byte short of its array.
    // Version and size stay 0 until SerializeWatermarkFile stamps them.
    std::memset(r, 0, sizeof *r);
    r->pointSize = 36;
    r->font.lfEscapement = 450;
    r->font.lfOrientation = 450;
    r->font.lfCharSet = DEFAULT_CHARSET;
    r->color = RGB(223, 223, 223);
    r->pages = 0;
    r->layer = layer;
    r->flags = flags;
    if (face) std::strncpy(r->font.lfFaceName, face, sizeof r->font.lfFaceName - 1);
    if (text) std::strncpy(r->text, text, sizeof r->text - 1);
}

// lfOrientation is not compared, so records that differ only there count as equal.
BOOL WatermarksEqual(const WatermarkRecord& a, const WatermarkRecord& b) {
    return SameText(a.name, b.name, sizeof a.name) && SameText(a.text, b.text, sizeof a.text) &&
           a.pointSize == b.pointSize && a.offsetX == b.offsetX && a.offsetY == b.offsetY &&
           a.color == b.color && a.layer == b.layer && a.pages == b.pages && a.border == b.border &&
           a.flags == b.flags &&
           SameText(a.font.lfFaceName, b.font.lfFaceName, sizeof a.font.lfFaceName) &&
           a.font.lfEscapement == b.font.lfEscapement && a.font.lfItalic == b.font.lfItalic &&
           a.font.lfWeight == b.font.lfWeight && a.font.lfCharSet == b.font.lfCharSet;
}

BOOL ParseWatermarkFile(const uint8_t* data, size_t size, const WatermarkRecord& defaults,
                        std::vector<WatermarkRecord>* records) {
    if (!records) return FALSE;
    // Cleared before the checks, so a refused file cannot leave earlier records behind.
    records->clear();
    if (!data || size < kWatermarkFileHeaderSize) return FALSE;
    uint32_t count = 0;
    if (!AcceptHeader(data, &count)) return FALSE;
    // The count is capped by the records that have at least one byte in the
    // file: a hostile count cannot ask for more than the file holds.
    const uint64_t rest = size - kWatermarkFileHeaderSize;
    // Rounds up so that a cut-off last record counts. With 340 bytes, rest is 316 and present is
    // 531 / 216 = 2; a claimed count of 5 becomes 2, and the second record gets n = 100.
    const uint64_t present = (rest + kWatermarkRecordSize - 1) / kWatermarkRecordSize;
    const uint64_t take = count < present ? count : present;
    records->reserve(take);
    for (uint64_t i = 0; i < take; ++i) {
        const uint64_t at = i * kWatermarkRecordSize;
        const uint64_t n = rest - at < kWatermarkRecordSize ? rest - at : kWatermarkRecordSize;
        TakeRecord(data + kWatermarkFileHeaderSize + at, n, defaults, records);
    }
    return TRUE;
}

BOOL ReadWatermarkFile(const WCHAR* path, const WatermarkRecord& defaults,
                       std::vector<WatermarkRecord>* records) {
    if (!records) return FALSE;
    records->clear();
    if (!path || !path[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE file =
        CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BOOL ok = FALSE;
    uint8_t header[kWatermarkFileHeaderSize];
    DWORD read = 0;
    uint32_t count = 0;
    const DWORD fileSize = GetFileSize(file, nullptr);
    if (fileSize != INVALID_FILE_SIZE && fileSize >= sizeof header &&
        ReadFile(file, header, sizeof header, &read, nullptr) && read == sizeof header &&
        AcceptHeader(header, &count)) {
        const uint64_t rest = uint64_t{fileSize} - kWatermarkFileHeaderSize;
        const uint64_t present = (rest + kWatermarkRecordSize - 1) / kWatermarkRecordSize;
        const uint64_t take = count < present ? count : present;
        records->reserve(take);
        uint8_t record[kWatermarkRecordSize];
        for (uint64_t i = 0; i < take; ++i) {
            DWORD got = 0;
            // Reads go on from where the header ended. The last may return less than a record, and
            // got passes that length on. A failed or empty read ends the loop, keeping the records
            // gathered so far.
            if (!ReadFile(file, record, sizeof record, &got, nullptr) || got == 0) break;
            TakeRecord(record, got, defaults, records);
        }
        ok = TRUE;
    }
    CloseHandle(file);
    // Set after CloseHandle, so that closing cannot replace it. A failed open has already returned
    // with its own error.
    if (!ok) SetLastError(ERROR_INVALID_DATA);
    return ok;
}

std::vector<uint8_t> SerializeWatermarkFile(const std::vector<WatermarkRecord>& records) {
    std::vector<uint8_t> bytes(kWatermarkFileHeaderSize + records.size() * kWatermarkRecordSize);
    WatermarkFileHeader h{};
    std::memcpy(h.signature, kMagic, 4);
    h.headerSize = kWatermarkFileHeaderSize;
    h.formatVersion = kWatermarkFileVersion;
    h.count = static_cast<uint32_t>(records.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    for (size_t i = 0; i < records.size(); ++i) {
        // Version and size are stamped on a copy, leaving the caller's list as it was.
        WatermarkRecord r = records[i];
        r.version = kWatermarkRecordVersion;
        r.size = kWatermarkRecordSize;
        std::memcpy(bytes.data() + kWatermarkFileHeaderSize + i * kWatermarkRecordSize, &r,
                    sizeof r);
    }
    return bytes;
}

// Records go out without being sanitized; that happens when they are read. An empty list still
// gives a file, the 24-byte header alone.
BOOL WriteWatermarkFile(const WCHAR* path, const std::vector<WatermarkRecord>& records) {
    // The user's folder may not exist yet.
    return WriteFileWhole(path, SerializeWatermarkFile(records), {u"PWM", true, true});
}

void ChooseWatermarkFileName(const char* modelName, WCHAR* out) {
    if (!out) return;
    bool bare = modelName && modelName[0];
    size_t n = 0;
    if (bare) {
        for (; modelName[n] && bare; ++n) {
            // Without the cast, bytes from 0x80 up could be negative and fail the test against
            // 0x20, refusing accented ANSI names.
            const auto c = static_cast<unsigned char>(modelName[n]);
            bare = n < MAX_PATH - 1 && c >= 0x20 && !std::strchr("\\/:*?\"<>|", c);
        }
        const std::string s(modelName, n);
        bare = bare && s != "." && s != "..";
    }
    // The length -1 converts the NUL as well. A failed conversion returns 0 and takes the default
    // name, which overwrites anything already put in out.
    if (!bare || !MultiByteToWideChar(CP_ACP, 0, modelName, -1, out, MAX_PATH)) {
        std::memcpy(
            out, kDefaultWatermarkFileName,
            (std::char_traits<char16_t>::length(kDefaultWatermarkFileName) + 1) * sizeof(WCHAR));
    }
}

}  // namespace uispec
