// The watermark file: the named watermarks a user stored, a flat file of the
// same 216-byte records the DEVMODE carries. Read, checked and written whole
// here; the watermark editor keeps the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mdlspec/devmode.h"
#include "winplat/windows.h"

namespace uispec {

struct WatermarkFileHeader {
    char signature[4];       // "VQRD"
    uint32_t headerSize;     // 24
    uint32_t formatVersion;  // 1
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t count;
};
static_assert(sizeof(WatermarkFileHeader) == 24);

inline constexpr uint32_t kWatermarkFileHeaderSize = 24;
inline constexpr uint32_t kWatermarkFileVersion = 1;
inline constexpr WORD kWatermarkRecordVersion = 1;
inline constexpr WORD kWatermarkRecordSize = 216;

// The watermark file's name when the model names none, or names something
// other than a bare file name.
inline constexpr const WCHAR* kDefaultWatermarkFileName = u"F6NUWM.PWM";

// Ranges of the edited values.
inline constexpr LONG kWatermarkMinPoints = 8;
inline constexpr LONG kWatermarkMaxPoints = 500;
inline constexpr LONG kWatermarkMaxOffset = 50;   // percent either way
inline constexpr LONG kWatermarkMaxAngle = 3600;  // 0.1 degree

// Makes a record safe to show and compare: name, text and face end in a NUL
// (at 63, 63 and 31), point size, offsets and angle are clamped to their
// ranges, and a border, page or layer code outside the known ones becomes 0.
void SanitizeWatermark(WatermarkRecord* record);

// A new watermark: all zero but the size (36 points), the angle (45
// degrees), the default character set, the colour (light gray), the face and
// text given (ANSI), and the flags and layer the model starts with.
void SetWatermarkDefaults(WatermarkRecord* record, const char* face, const char* text, WORD flags,
                          WORD layer);

// The same watermark: name and text byte for byte, the visible values, the
// face, the angle, italic, weight and character set. Other font fields do not
// count.
BOOL WatermarksEqual(const WatermarkRecord& a, const WatermarkRecord& b);

// The records of a file's bytes into *records (replaced). Each record starts
// from `defaults` (bytes the file ends before keep them); one whose version
// is not 1 or whose size is not 216 is skipped. The claimed count is capped
// by the bytes present before anything is allocated; the records kept are
// sanitized. FALSE, records empty, for a short header or a foreign magic or
// version.
BOOL ParseWatermarkFile(const uint8_t* data, size_t size, const WatermarkRecord& defaults,
                        std::vector<WatermarkRecord>* records);

// The same from a file (opened for reading without sharing). FALSE, records
// empty, when it cannot be opened (GetLastError tells why) or is refused (the
// last error is then ERROR_INVALID_DATA).
BOOL ReadWatermarkFile(const WCHAR* path, const WatermarkRecord& defaults,
                       std::vector<WatermarkRecord>* records);

// The file's bytes: the header, then each record with version 1 and size 216.
std::vector<uint8_t> SerializeWatermarkFile(const std::vector<WatermarkRecord>& records);

// Writes the file whole to a temporary file in its folder (created when it is
// missing), then puts it in place of the old one (read-only or not). FALSE,
// and the old file byte for byte as it was, when any step fails.
BOOL WriteWatermarkFile(const WCHAR* path, const std::vector<WatermarkRecord>& records);

// The model's file name (ANSI, from the model's data) when it is a bare file
// name of at most 259 characters, else the default name, into out[MAX_PATH].
void ChooseWatermarkFileName(const char* modelName, WCHAR* out);

}  // namespace uispec
