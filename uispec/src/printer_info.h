// The prepared views of the model that other deliverables ask the UI library
// for: papers, media, sources, resolutions, device capabilities, pages per
// sheet, the papers in the trays and the font table.
#pragma once

#include <cstddef>
#include <string>

#include "uispec/src/installed_options.h"
#include "uispec/shared/model_binding.h"
#include "uispec/src/user_paper.h"
#include "winplat/windows.h"

class CLocalize;

namespace uispec {

enum EnumInfoLevel : WORD {
    ENUM_PAPER_SIZES = 1,
    ENUM_MEDIA_TYPES = 2,
    ENUM_PAPER_SOURCES = 3,
    ENUM_RESOLUTIONS = 6,
    ENUM_DEVICE_CAPS = 8,
    ENUM_NUP_VALUES = 9,
    ENUM_TRAY_FORMS = 10,
    ENUM_TRUETYPE_MODES = 11,
};

inline constexpr DWORD kPaperSizeRecordSize = 154;
inline constexpr DWORD kMediaTypeRecordSize = 132;
inline constexpr DWORD kPaperSourceRecordSize = 50;
inline constexpr DWORD kResolutionRecordSize = 8;
inline constexpr DWORD kTrayFormRecordSize = 128;

struct DeviceCapsRecord {
    DWORD flags;  // items asked
    DWORD answered;
    DWORD duplex;
    DWORD maxCopies;
    DWORD landscapeAngle;
    DWORD color;
    DWORD memory;
    DWORD printRate;
    DWORD printRateUnit;
    DWORD printRatePpm;
    DWORD staple;
    DWORD collate;
    DWORD minExtent;  // length << 16 | width, 0.1 mm
    DWORD maxExtent;
};
static_assert(sizeof(DeviceCapsRecord) == 56);
static_assert(offsetof(DeviceCapsRecord, minExtent) == 48);

struct PaperSourceNode {
    WORD sourceId;
    DWORD nameId;
    PaperSourceNode* next;
};

// FALSE in a country that measures in inches, or when the country is unknown.
BOOL IsMetricCountry();
// The standard sources, then those of the installed optional trays, manual
// feed last. The nodes are one global block the caller frees.
DWORD BuildSourceList(const ModelBinding* model, const InstalledOptionEntry* entries, DWORD count,
                      PaperSourceNode** list);
// The localised name of a model paper, a user paper's own name, or "Custom
// Paper". Always TRUE.
BOOL GetPaperName(std::u16string* text, const ModelBinding* model, SHORT paper,
                  CUserPaper* userPapers, CLocalize* strings);

DWORD EnumPrinterInfo(HANDLE printer, ModelSpecFile* image, WORD level, void* buffer,
                      DWORD* cbBuffer, DWORD* count);

}  // namespace uispec
