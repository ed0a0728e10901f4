// Internals of the model information query: section lookup, the list cursor,
// the common list frame, the fixed blocks and the readers of the list ids.
#pragma once

#include <cstdint>
#include <span>

#include "mdlspec/modelspec.h"
#include "mdlspec/src/record_fields.h"
#include "mdlspec/src/specview.h"

namespace mdlspec {

inline constexpr DWORD kOk = 0;
inline constexpr DWORD kBadData = 13;       // ERROR_INVALID_DATA
inline constexpr DWORD kNotSupported = 50;  // ERROR_NOT_SUPPORTED
inline constexpr DWORD kBadParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr DWORD kTooSmall = 122;     // ERROR_INSUFFICIENT_BUFFER
inline constexpr DWORD kNotFound = 1168;    // ERROR_NOT_FOUND

// The seven arguments of the query, handed unchanged to a reader.
struct QueryArgs {
    const ModelSpecFile* image;
    WORD infoId;
    WORD index;
    DWORD selector;
    void* buffer;
    DWORD* size;
    DWORD* count;
};

// Header check: magic, format range and a totalSize that holds the header.
// 0 or 13.
DWORD CheckHeader(const ModelSpecFile* image);

// The bounded view of a checked image (its totalSize bounds it).
SpecView ViewOf(const ModelSpecFile* image);
uint16_t FormatOf(const ModelSpecFile* image);

// Finds the section of an id: 0 with its offset, 13 for a bad image or a slot
// or section at or past totalSize, 50 for an absent id.
DWORD FindInfoSection(const ModelSpecFile* image, WORD infoId, uint32_t* section);

// The walking state over one list section. Entries are file offsets.
struct InfoCursor {
    uint32_t versionStamp = 0;  // u32 at offset 20 of the header
    uint32_t section = 0;       // offset of the section
    uint32_t current = 0;       // offset of the current entry (valid when hasCurrent)
    bool hasCurrent = false;
    int32_t remaining = 0;  // entries after the current one
    uint16_t infoId = 0;
    uint16_t selector = 0;    // set by the caller before BeginInfoList; kept
    int32_t storedCount = 0;  // the section's entry count (0 for blocks and texts)
    uint32_t textLength = 0;  // counted texts: the stored length of the text at current
};

// Opens a cursor on the section of infoId (the cursor's selector is kept).
// 0 also for ids that hold a block (no current entry) and for the valid empty
// lists; 13 when the count or the first entry lies past the image.
DWORD BeginInfoList(const ModelSpecFile* image, WORD infoId, InfoCursor* cursor);

enum class Step { kEntry, kEnd, kBadData };

// Length of the cursor's current entry. kEnd when the id's walk ends at this
// entry (lengths not known for the id or format), kBadData when the entry's
// own counts run past the image.
Step EntryLength(const ModelSpecFile* image, const InfoCursor& cursor, uint64_t* length);

// Advances to the next entry. kEnd (current cleared) at the end of the list,
// kBadData (current cleared) when the current entry runs past the image.
Step NextInfoEntry(const ModelSpecFile* image, InfoCursor* cursor);

// Fixed blocks: every id and selector of the block table.
DWORD ReadFixedInfoBlock(const ModelSpecFile* image, WORD infoId, DWORD selector, void* buffer,
                         DWORD* size, DWORD* count);

// Text ids 1 to 6, 10, 11, 14 to 17.
DWORD ReadInfoText(const QueryArgs& q);

// ---------------------------------------------------------------------------
// Common list frame. A reader of a list id describes its selectors in a table
// and lets RunListFrame do the checks, the size probe, the walk and the index.

// What a record builder gets: the entry (or, for a block selector, the
// section from its start) as a bounded reader, and the cursor for the format
// and the section.
struct BuildContext {
    const ModelSpecFile* image;
    const InfoCursor& cursor;
    uint16_t formatVersion;
};

// Fills one zeroed record (recordSize bytes) from one entry. Reads outside the
// entry fail through the FieldReader and make the answer 13; return false for
// any other bad data.
using RecordBuilder = bool (*)(const BuildContext& ctx, FieldReader& entry, uint8_t* record);

// Decides whether an entry matches a non-zero index. The default compares the
// low 16 bits of the entry's first u32. position is 1-based.
using IndexMatch = bool (*)(FieldReader& entry, uint32_t position, WORD index);

enum class SelectorForm : uint8_t {
    kPerEntry,  // one record per entry (or per matching entry)
    kBlock,     // one record from the section, count 1, index ignored
};

inline constexpr uint8_t kSelectorNoClear = 1;  // the buffer is not zero-filled first
// With an index the size asked for is still that of every entry (the record
// count is then 1).
inline constexpr uint8_t kSelectorFullSizeWithIndex = 2;

struct ListSelector {
    DWORD selector;
    DWORD recordSize;
    uint16_t minFormat;  // first format that offers the selector
    SelectorForm form;
    RecordBuilder build;
    uint8_t flags = 0;
};

struct ListReaderDef {
    std::span<const ListSelector> selectors;
    IndexMatch match = nullptr;  // null: low 16 bits of the first u32
};

// The largest record of any selector (id 43 selector 2).
inline constexpr DWORD kMaxRecordSize = 4104;

DWORD RunListFrame(const QueryArgs& q, const ListReaderDef& def);

// Checks that every entry the walk reaches lies inside the image. 0 or 13.
DWORD ValidateListWalk(const ModelSpecFile* image, const InfoCursor& opened);

// ---------------------------------------------------------------------------
// Readers of the list ids. Each is registered in readers.cc.

using InfoReader = DWORD (*)(const QueryArgs& q);

DWORD ReadModuleList(const QueryArgs& q);              // id 7
DWORD ReadWebAddresses(const QueryArgs& q);            // id 18
DWORD ReadDeviceQueryInfo(const QueryArgs& q);         // id 51
DWORD ReadNamedSetting53(const QueryArgs& q);          // id 53
DWORD ReadPjlItems(const QueryArgs& q);                // id 65
DWORD ReadPriorCheckItems(const QueryArgs& q);         // id 71
DWORD ReadTrueTypeFontTable(const QueryArgs& q);       // id 39
DWORD ReadResolutions(const QueryArgs& q);             // id 41
DWORD ReadPrintModes(const QueryArgs& q);              // id 42
DWORD ReadDitherMatrices(const QueryArgs& q);          // id 43
DWORD ReadTonerSaveModes(const QueryArgs& q);          // id 46
DWORD ReadHalftoneModes(const QueryArgs& q);           // id 47
DWORD ReadByteTables(const QueryArgs& q);              // id 69
DWORD ReadResourceIds(const QueryArgs& q);             // id 70
DWORD ReadPlatformFlags(const QueryArgs& q);           // id 76
DWORD ReadIdList(const QueryArgs& q);                  // ids 80 to 94
DWORD ReadConstraintDependencies(const QueryArgs& q);  // id 95
DWORD ReadPaperSizes(const QueryArgs& q);              // id 20
DWORD ReadPaperSizeLimits(const QueryArgs& q);         // ids 21 and 75
DWORD ReadMediaTypes(const QueryArgs& q);              // id 22
DWORD ReadPaperSources(const QueryArgs& q);            // id 24
DWORD ReadOptionalTrays(const QueryArgs& q);           // id 26
DWORD ReadDuplexUnit(const QueryArgs& q);              // id 25
DWORD ReadFinishers(const QueryArgs& q);               // id 27
DWORD ReadOptionList32(const QueryArgs& q);            // id 32
DWORD ReadOptionList33(const QueryArgs& q);            // id 33
DWORD ReadOutputTrays(const QueryArgs& q);             // id 34
DWORD ReadHddUnit(const QueryArgs& q);                 // id 35
DWORD ReadMemoryOptions(const QueryArgs& q);           // id 36
DWORD ReadInstallableOptions(const QueryArgs& q);      // id 37

// The whole query behind the export.
DWORD GetMyPrinterInfo(const QueryArgs& q);

// The reader of an id that has its own reader, or null while that reader is
// not built yet; IsReaderId says which ids have readers of their own.
bool IsReaderId(WORD infoId);
InfoReader FindReader(WORD infoId);

}  // namespace mdlspec
